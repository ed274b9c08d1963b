// 整理收藏 on a page file: each rename, move, delete and undo rewrites only
// its entry's line (GB18030, CR LF, every other line byte for byte), reads
// the page again first so that nothing added meanwhile is lost, refuses the
// names the add dialog refuses, and leaves the old page whole when the
// rewrite fails.

#include "core/favorites/organizer.h"
#include "tests/unit/testsupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

namespace tonebird {
namespace {

using testing::expectedHeader;
using testing::kSiteRoot;
using testing::kTipHeading;
using testing::pageBytes;
using testing::plainItemLine;
using testing::readBytes;
using testing::writeBytes;

const PlaylistEntry kA{QStringLiteral("甲台 粤语"), QStringLiteral("http://a.example/live")};
const PlaylistEntry kB{QStringLiteral("乙台𠀀"), QStringLiteral("mms://b.example/x")};
const PlaylistEntry kC{QStringLiteral("Jazz & <Blues>"), QStringLiteral("https://c.example:8000/j?x=1&y=2")};

QString line(const PlaylistEntry &e)
{
    return BuildItemLine(e.name, e.address);
}

// A page as a user's may be after some years: an empty line a page's 删除
// left, a line written by hand, the list's end.
QStringList fixtureLines()
{
    QStringList lines = expectedHeader(kTipHeading);
    lines << line(kA) << QString() << line(kB) << QStringLiteral("<li>手写的一行 ★</li>") << line(kC)
          << QStringLiteral("</ul>");
    return lines;
}

class Organizer : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(file.path).absolutePath()));
        writeBytes(file.path, pageBytes(fixtureLines()));
    }
    QByteArray page() const { return readBytes(file.path); }
    QStringList folderEntries() const
    {
        return QDir(QFileInfo(file.path).absolutePath())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    QTemporaryDir dir;
    FavoritesFile file{dir.filePath(QStringLiteral("Tonebird/myradio_2012.htm")), kSiteRoot};
};

// Each edit, from the window's side, and the page's lines after it: the
// oracle is the fixture's lines changed by hand, encoded by glibc.
TEST_F(Organizer, EachEditRewritesOnlyItsEntrysLine)
{
    const PlaylistEntry renamedB{QStringLiteral("乙台·新名"), kB.address};
    struct Case {
        const char *what;
        std::function<QString(FavoritesOrganizer &)> edit;
        QStringList lines;
        QList<PlaylistEntry> rows;
    };
    QStringList renamed = fixtureLines();
    renamed[16] = line(renamedB);
    QStringList bUp = fixtureLines();
    bUp[14] = line(kB);
    bUp[16] = line(kA);
    QStringList cUp = fixtureLines();
    cUp[16] = line(kC);
    cUp[18] = line(kB);
    QStringList aDown = bUp;
    QStringList bGone = fixtureLines();
    bGone.removeAt(16);
    const Case cases[] = {
        {"rename", [&](FavoritesOrganizer &o) { return o.rename(1, renamedB.name); }, renamed, {kA, renamedB, kC}},
        {"rename, blanks around", [&](FavoritesOrganizer &o) { return o.rename(1, QStringLiteral("  ") + renamedB.name + QStringLiteral(" ")); },
         renamed, {kA, renamedB, kC}},
        {"move up over an empty line", [](FavoritesOrganizer &o) { return o.move(1, -1); }, bUp, {kB, kA, kC}},
        {"move up over a hand-written line", [](FavoritesOrganizer &o) { return o.move(2, -1); }, cUp, {kA, kC, kB}},
        {"move down", [](FavoritesOrganizer &o) { return o.move(0, 1); }, aDown, {kB, kA, kC}},
        {"delete one row", [](FavoritesOrganizer &o) { return o.remove(1); }, bGone, {kA, kC}},
        // Nothing to do: the page keeps its bytes.
        {"first row up", [](FavoritesOrganizer &o) { return o.move(0, -1); }, fixtureLines(), {kA, kB, kC}},
        {"last row down", [](FavoritesOrganizer &o) { return o.move(2, 1); }, fixtureLines(), {kA, kB, kC}},
        {"the same name", [](FavoritesOrganizer &o) { return o.rename(0, kA.name); }, fixtureLines(), {kA, kB, kC}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        writeBytes(file.path, pageBytes(fixtureLines()));
        FavoritesOrganizer organizer(file);
        ASSERT_EQ(organizer.rows(), (QList<PlaylistEntry>{kA, kB, kC}));
        QSignalSpy rewritten(&organizer, &FavoritesOrganizer::pageRewritten);
        EXPECT_EQ(c.edit(organizer), QString());
        EXPECT_EQ(page(), pageBytes(c.lines));
        EXPECT_EQ(organizer.rows(), c.rows);
        EXPECT_EQ(rewritten.size(), c.lines == fixtureLines() ? 0 : 1);
        EXPECT_EQ(folderEntries(), QStringList{QStringLiteral("myradio_2012.htm")});
    }
}

TEST_F(Organizer, AnUndoneDeletePutsTheLineBackWhereItWas)
{
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        writeBytes(file.path, pageBytes(fixtureLines()));
        FavoritesOrganizer organizer(file);
        QSignalSpy offered(&organizer, &FavoritesOrganizer::undoChanged);
        const QString name = organizer.rows().at(row).name;
        ASSERT_EQ(organizer.remove(row), QString());
        EXPECT_TRUE(organizer.canUndo());
        EXPECT_EQ(organizer.deletedName(), name);
        EXPECT_EQ(organizer.rows().size(), 2);
        EXPECT_EQ(organizer.undo(), QString());
        EXPECT_EQ(page(), pageBytes(fixtureLines()));
        EXPECT_FALSE(organizer.canUndo());
        EXPECT_EQ(offered.size(), 2);
        EXPECT_EQ(organizer.undo(), QString()); // once only
        EXPECT_EQ(page(), pageBytes(fixtureLines()));
    }
}

// Another writer (the page's 收藏, an import from the command line) added
// and removed entries after the window read the page: the edit is made on
// the page as it is now, and what the other writer did stays.
TEST_F(Organizer, ChangesMadeElsewhereMeanwhileAreKept)
{
    const PlaylistEntry kD{QStringLiteral("丁台"), QStringLiteral("http://d.example/")};
    const PlaylistEntry kE{QStringLiteral("戊台"), QStringLiteral("http://e.example/")};
    FavoritesOrganizer organizer(file);

    // An add at the end, then a rename of a row read before it.
    ASSERT_TRUE(AppendFavoritesItem(file, kD.name, kD.address, kTipHeading).ok);
    ASSERT_EQ(organizer.rename(2, QStringLiteral("爵士")), QString());
    EXPECT_EQ(organizer.rows(), (QList<PlaylistEntry>{kA, kB, {QStringLiteral("爵士"), kC.address}, kD}));

    // One added at the end and the first removed: a move of the row that
    // was second moves that station, and both other changes stay.
    ASSERT_TRUE(AppendFavoritesItem(file, kE.name, kE.address, kTipHeading).ok);
    QStringList args{QStringLiteral("'删除'"), u'\'' + kA.name + u'\'', u'\'' + kA.address + u'\''};
    ASSERT_TRUE(delxm(file, args).ok);
    ASSERT_EQ(organizer.move(1, 1), QString()); // 乙台 down
    EXPECT_EQ(organizer.rows(),
              (QList<PlaylistEntry>{{QStringLiteral("爵士"), kC.address}, kB, kD, kE}));

    // A row that went meanwhile is said, and the list shown as it is.
    ASSERT_TRUE(delxm(file, {QStringLiteral("'删除'"), u'\'' + kD.name + u'\'', u'\'' + kD.address + u'\''}).ok);
    const QByteArray before = page();
    QSignalSpy rows(&organizer, &FavoritesOrganizer::rowsChanged);
    const QString why = organizer.remove(2);
    EXPECT_TRUE(why.contains(QStringLiteral("已不在收藏中"))) << why.toStdString();
    EXPECT_EQ(page(), before);
    EXPECT_EQ(rows.size(), 1);
    EXPECT_EQ(organizer.rows(), (QList<PlaylistEntry>{{QStringLiteral("爵士"), kC.address}, kB, kE}));

    // An undo after the entry before it went, and one after the station
    // was added again.
    ASSERT_EQ(organizer.remove(1), QString()); // 乙台, after 爵士
    ASSERT_TRUE(delxm(file, {QStringLiteral("'删除'"), QStringLiteral("'爵士'"), u'\'' + kC.address + u'\''}).ok);
    ASSERT_EQ(organizer.undo(), QString());
    EXPECT_EQ(readFavoriteStations(file), (QList<PlaylistEntry>{kB, kE}));
    ASSERT_EQ(organizer.remove(0), QString());
    ASSERT_TRUE(AppendFavoritesItem(file, kB.name, kB.address, kTipHeading).ok);
    EXPECT_EQ(organizer.undo(), QStringLiteral("“%1”已在收藏中").arg(kB.name));
    EXPECT_EQ(readFavoriteStations(file), (QList<PlaylistEntry>{kE, kB}));
}

// A page holding one station twice (an older version let that happen):
// the window's delete takes that one row, where the page's own 删除
// removes every equal line.
TEST_F(Organizer, OneOfTwoEqualEntriesIsDeletedAlone)
{
    QStringList lines = expectedHeader(kTipHeading);
    lines << plainItemLine(QStringLiteral("重复"), QStringLiteral("mms://dup/")) << line(kA)
          << plainItemLine(QStringLiteral("重复"), QStringLiteral("mms://dup/"));
    writeBytes(file.path, pageBytes(lines));
    FavoritesOrganizer organizer(file);
    ASSERT_EQ(organizer.rows().size(), 3);
    ASSERT_EQ(organizer.remove(2), QString());
    lines.removeAt(16);
    EXPECT_EQ(page(), pageBytes(lines));
    ASSERT_EQ(organizer.move(1, -1), QString());
    lines.swapItemsAt(14, 15);
    EXPECT_EQ(page(), pageBytes(lines));
}

// Names the add dialog would refuse, and names the page's line could not
// carry, are refused with why; the page keeps its bytes.
TEST_F(Organizer, RenameRefusesWhatTheAddDialogRefuses)
{
    const struct {
        const char *what;
        QString name;
        const char *why;
    } cases[] = {
        {"empty", QString(), "请输入电台名称"},
        {"only blanks", QStringLiteral("  \t "), "请输入电台名称"},
        {"another's name", kC.name, "已有名为"},
        {"23 characters", QString(23, u'台'), "最多 22 个字符"},
        {"an apostrophe", QStringLiteral("O'Brien"), "不能包含这些字符"},
        {"a comma", QStringLiteral("甲,乙"), "不能包含这些字符"},
        {"a parenthesis", QStringLiteral("甲(乙)"), "不能包含这些字符"},
        {"a line break", QStringLiteral("甲\r\n<li>乙"), "换行"},
        {"a line separator", QStringLiteral("甲\u2028乙"), "换行"},
        {"right-to-left override", QStringLiteral("\u202E台甲"), "看不见的字符"},
        {"a lone surrogate", QString(QChar(0xd800)) + QStringLiteral("台"), "看不见的字符"},
        {"a command word", QStringLiteral("删除"), "不能是"},
        {"very long", QString(100000, u'x'), "最多 22 个字符"},
    };
    FavoritesOrganizer organizer(file);
    const QByteArray before = page();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString why = organizer.rename(0, c.name);
        EXPECT_TRUE(why.contains(QString::fromUtf8(c.why))) << why.toStdString();
        EXPECT_EQ(page(), before);
    }
    // What the page escapes is no problem: it reads back as it was typed.
    for (const QString &name : {QStringLiteral("<b>粗</b> & \"引\""), QStringLiteral("a\\b 𠀀")}) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_EQ(organizer.rename(0, name), QString());
        EXPECT_EQ(readFavoriteStations(file).at(0), (PlaylistEntry{name, kA.address}));
    }
}

// A rewrite that fails (the file-size limit stands in for a full disk)
// leaves the old page whole, says why, and offers no undo.
TEST_F(Organizer, AFailedRewriteLeavesTheOldPage)
{
    FavoritesOrganizer organizer(file);
    const QByteArray before = page();
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 512;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const QString renamed = organizer.rename(0, QStringLiteral("新名"));
    const QString moved = organizer.move(0, 1);
    const QString removed = organizer.remove(1);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    for (const QString &why : {renamed, moved, removed})
        EXPECT_TRUE(why.contains(QStringLiteral("无法"))) << why.toStdString();
    EXPECT_EQ(page(), before);
    EXPECT_FALSE(organizer.canUndo());
    EXPECT_EQ(organizer.rows(), (QList<PlaylistEntry>{kA, kB, kC}));
    EXPECT_EQ(folderEntries(), QStringList{QStringLiteral("myradio_2012.htm")});
}

// The page edited by hand outside: lines ending in LF alone, no end on the
// last one, a line that looks like an entry but is not one of ours. The
// edit keeps the hand's lines and ends every line in CR LF.
TEST_F(Organizer, APageEditedOutsideKeepsItsOtherLines)
{
    const QByteArray hand = "<title>mine</title>\n" + testing::gb18030(line(kA)) + "\n"
                            + testing::gb18030(QStringLiteral("<li>VB:test('假','http://x/')\">假</li>")) + "\r\n"
                            + testing::gb18030(line(kB));
    writeBytes(file.path, hand);
    FavoritesOrganizer organizer(file);
    ASSERT_EQ(organizer.rows(), (QList<PlaylistEntry>{kA, kB}));
    ASSERT_EQ(organizer.move(1, -1), QString());
    EXPECT_EQ(page(), pageBytes({QStringLiteral("<title>mine</title>"), line(kB),
                                 QStringLiteral("<li>VB:test('假','http://x/')\">假</li>"), line(kA)}));

    // Not a regular file: said, nothing replaces it.
    QFile::remove(file.path);
    ASSERT_TRUE(QDir().mkpath(file.path));
    organizer.reload();
    EXPECT_TRUE(organizer.readError().contains(QStringLiteral("不是普通文件")));
    EXPECT_TRUE(organizer.rows().isEmpty());
    EXPECT_TRUE(QFileInfo(file.path).isDir());
}

// Bytes a hand or another program left that are no text of the page's
// encoding (a NUL, a lone CR, half a character) stay exactly as they were
// around an edit.
TEST_F(Organizer, BytesThatAreNoTextStayAsTheyWere)
{
    static const char oddBytes[] = "<p>\0x\ry\x81\x20\xff</p>";
    const QByteArray odd(oddBytes, sizeof oddBytes - 1);
    ASSERT_EQ(odd.size(), 14);
    const QByteArray a = testing::gb18030(line(kA));
    const QByteArray b = testing::gb18030(line(kB));
    writeBytes(file.path, odd + "\r\n" + a + "\r\n" + odd + "\r\n" + b + "\r\n" + odd + "\r\n");
    FavoritesOrganizer organizer(file);
    ASSERT_EQ(organizer.rows(), (QList<PlaylistEntry>{kA, kB}));
    ASSERT_EQ(organizer.move(0, 1), QString());
    EXPECT_EQ(page(), odd + "\r\n" + b + "\r\n" + odd + "\r\n" + a + "\r\n" + odd + "\r\n");
    ASSERT_EQ(organizer.remove(0), QString());
    EXPECT_EQ(page(), odd + "\r\n" + odd + "\r\n" + a + "\r\n" + odd + "\r\n");
    ASSERT_EQ(organizer.undo(), QString());
    EXPECT_EQ(page(), odd + "\r\n" + b + "\r\n" + odd + "\r\n" + a + "\r\n" + odd + "\r\n");
}

TEST_F(Organizer, TheUndoIsOfferedForAFewSecondsOnly)
{
    FavoritesOrganizer organizer(file);
    organizer.setUndoTime(200);
    QSignalSpy offered(&organizer, &FavoritesOrganizer::undoChanged);
    ASSERT_EQ(organizer.remove(0), QString());
    ASSERT_EQ(organizer.remove(0), QString()); // a second delete: its undo replaces the first
    EXPECT_EQ(organizer.deletedName(), kB.name);
    QElapsedTimer clock;
    clock.start();
    while (organizer.canUndo() && clock.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_FALSE(organizer.canUndo());
    EXPECT_EQ(organizer.undo(), QString());
    EXPECT_EQ(readFavoriteStations(file), QList<PlaylistEntry>{kC});
}

} // namespace
} // namespace tonebird
