// The favorites page on disk: its exact bytes, the removal, what a browser
// reads back from an entry, and failures.

#include "core/bridge/titlecommand.h"
#include "core/favorites/addstation.h"
#include "core/favorites/favoritespage.h"
#include "tests/unit/browsermodel.h"
#include "tests/unit/testsupport.h"

#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tonebird {
namespace {

using testing::expectedHeader;
using testing::gb18030;
using testing::kPlainHeading;
using testing::kSiteRoot;
using testing::kTipHeading;
using testing::pageBytes;
using testing::plainItemLine;
using testing::readBytes;
using testing::writeBytes;

const QString kDelete = QStringLiteral("'删除'");

QStringList deleteArgs(const QString &name, const QString &url)
{
    return {kDelete, u'\'' + name + u'\'', u'\'' + url + u'\''};
}

class FavoritesPage : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir().mkpath(folder()));
    }

    QString folder() const { return dir.filePath(QStringLiteral("Tonebird")); }
    QStringList folderEntries() const
    {
        return QDir(folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }
    QByteArray page() const { return readBytes(file.path); }

    QTemporaryDir dir;
    FavoritesFile file{dir.filePath(QStringLiteral("Tonebird/myradio_2012.htm")), kSiteRoot};
};

// ---- exact bytes ----------------------------------------------------------

TEST_F(FavoritesPage, CreateWritesTheHeaderBlockWithTheGivenHeading)
{
    for (const QString &heading : {kTipHeading, kPlainHeading}) {
        writeBytes(file.path, "an older page\r\n");
        const FileResult r = CreateFavoritesPage(file, heading);
        ASSERT_TRUE(r.ok) << r.error.toStdString();
        EXPECT_EQ(page(), pageBytes(expectedHeader(heading)));
        EXPECT_EQ(page().count("\r\n"), 14);
    }
}

// Anchors for the encoder used as the oracle above: code page 936 bytes for
// the characters it has, four-byte GB18030 for the others.
TEST_F(FavoritesPage, TextIsGb18030WithoutByteOrderMark)
{
    ASSERT_TRUE(CreateFavoritesPage(file, kPlainHeading).ok);
    EXPECT_TRUE(page().startsWith("<link href=\""));
    EXPECT_TRUE(page().contains(QByteArray::fromHex("3c68333ecED2CAD5B2D8B5C4B5E7CCA83c2f68333e0d0a")));

    ASSERT_TRUE(AppendFavoritesItem(file, QStringLiteral("粤语"), QStringLiteral("mms://a"), kTipHeading).ok);
    ASSERT_TRUE(AppendFavoritesItem(file, QStringLiteral("𠀀"), QStringLiteral("mms://b"), kTipHeading).ok);
    EXPECT_TRUE(page().contains(QByteArray::fromHex("D4C1D3EF")));
    EXPECT_TRUE(page().contains(QByteArray::fromHex("95328236")));
    EXPECT_EQ(gb18030(QStringLiteral("粤语𠀀")), QByteArray::fromHex("D4C1D3EF95328236"));
}

TEST_F(FavoritesPage, AppendMakesThePageOnceThenAddsAtTheEnd)
{
    const QString a = QStringLiteral("中国之声");
    const QString b = QStringLiteral("Rock'n'Roll");

    FileResult r = AppendFavoritesItem(file, a, QStringLiteral("mms://a"), kTipHeading);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_TRUE(r.created);
    EXPECT_EQ(page(), pageBytes(expectedHeader(kTipHeading) + QStringList{plainItemLine(a, QStringLiteral("mms://a"))}));

    // Another heading later changes nothing: the page keeps its own.
    r = AppendFavoritesItem(file, b, QStringLiteral("mms://b"), kPlainHeading);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_FALSE(r.created);
    EXPECT_EQ(page(), pageBytes(expectedHeader(kTipHeading)
                                + QStringList{plainItemLine(a, QStringLiteral("mms://a")),
                                              plainItemLine(b, QStringLiteral("mms://b"))}));
}

TEST_F(FavoritesPage, RemovingAStationSavedTwiceEmptiesBothLines)
{
    const QString name = QStringLiteral("中国之声");
    const QString url = QStringLiteral("mms://a");
    ASSERT_TRUE(AppendFavoritesItem(file, name, url, kPlainHeading).ok);
    ASSERT_TRUE(AppendFavoritesItem(file, QStringLiteral("other"), url, kPlainHeading).ok);
    ASSERT_TRUE(AppendFavoritesItem(file, name, url, kPlainHeading).ok);

    const FileResult r = delxm(file, deleteArgs(name, url));
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    const QStringList afterRemoval = expectedHeader(kPlainHeading)
        + QStringList{QString(), plainItemLine(QStringLiteral("other"), url), QString()};
    EXPECT_EQ(page(), pageBytes(afterRemoval));

    // Later entries go after the empty lines, which stay.
    ASSERT_TRUE(AppendFavoritesItem(file, name, QStringLiteral("mms://new"), kPlainHeading).ok);
    EXPECT_EQ(page(), pageBytes(afterRemoval + QStringList{plainItemLine(name, QStringLiteral("mms://new"))}));
}

TEST_F(FavoritesPage, RemovalDropsBreakLines)
{
    const QString url = QStringLiteral("mms://a");
    const QString entry = plainItemLine(QStringLiteral("A"), url);
    const QString lookalike = plainItemLine(QStringLiteral("a"), url); // case differs
    const QStringList before = expectedHeader(kTipHeading)
        + QStringList{QStringLiteral("<br />"), entry, QStringLiteral("<br />"),
                      QStringLiteral("<br />"), QStringLiteral(" <br />"),
                      QStringLiteral("<br /> "), lookalike, QString(), QStringLiteral("<br />")};
    const QStringList after = expectedHeader(kTipHeading)
        + QStringList{QString(), QStringLiteral(" <br />"), QStringLiteral("<br /> "), lookalike, QString()};

    writeBytes(file.path, pageBytes(before));
    const FileResult r = delxm(file, deleteArgs(QStringLiteral("A"), url));
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(page(), pageBytes(after));
}

// A delete command that names no entry of the page changes nothing, not even
// the lines a removal would tidy up, and says so.
TEST_F(FavoritesPage, RemovalThatFindsNothingSaysSoAndKeepsEveryByte)
{
    const QString url = QStringLiteral("mms://a");
    const QString entry = plainItemLine(QStringLiteral("A"), url);
    QByteArray unterminated = pageBytes(expectedHeader(kTipHeading) + QStringList{entry});
    unterminated.chop(2);
    struct Case {
        const char *label;
        QByteArray page;
        QString name;
    };
    const Case cases[] = {
        {"other entries", pageBytes(expectedHeader(kTipHeading) + QStringList{entry, QString()}), QStringLiteral("B")},
        {"case differs", pageBytes(expectedHeader(kTipHeading) + QStringList{entry}), QStringLiteral("a")},
        {"blanks differ", pageBytes(expectedHeader(kTipHeading) + QStringList{BuildItemLine(QStringLiteral("a b"), url)}),
         QStringLiteral("a  b")},
        {"break lines", pageBytes(expectedHeader(kTipHeading) + QStringList{QStringLiteral("<br />"), entry}),
         QStringLiteral("B")},
        {"no final line break", unterminated, QStringLiteral("B")},
        {"header only", pageBytes(expectedHeader(kTipHeading)), QStringLiteral("A")},
    };
    for (const Case &c : cases) {
        writeBytes(file.path, c.page);
        const FileResult r = delxm(file, deleteArgs(c.name, url));
        EXPECT_FALSE(r.ok) << c.label;
        EXPECT_EQ(r.error, QStringLiteral("没有找到要删除的电台，收藏页面未改变。")) << c.label;
        EXPECT_EQ(page(), c.page) << c.label;
    }
}

TEST_F(FavoritesPage, APageWithoutFinalLineBreakGetsOne)
{
    const QString url = QStringLiteral("mms://a");
    const QStringList lines = expectedHeader(kTipHeading) + QStringList{plainItemLine(QStringLiteral("A"), url)};
    QByteArray unterminated = pageBytes(lines);
    unterminated.chop(2);

    // A removal of the last line leaves it empty.
    writeBytes(file.path, unterminated);
    ASSERT_TRUE(delxm(file, deleteArgs(QStringLiteral("A"), url)).ok);
    EXPECT_EQ(page(), pageBytes(expectedHeader(kTipHeading) + QStringList{QString()}));

    // An append starts a line of its own instead of running on.
    writeBytes(file.path, unterminated);
    const FileResult r = AppendFavoritesItem(file, QStringLiteral("B"), url, kTipHeading);
    ASSERT_TRUE(r.ok);
    EXPECT_FALSE(r.created);
    EXPECT_EQ(page(), pageBytes(lines + QStringList{plainItemLine(QStringLiteral("B"), url)}));
}

TEST_F(FavoritesPage, RemovalOfAnEmptyPageStaysEmpty)
{
    writeBytes(file.path, QByteArray());
    const FileResult r = delxm(file, deleteArgs(QStringLiteral("A"), QStringLiteral("mms://a")));
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.error.isEmpty());
    EXPECT_EQ(page(), QByteArray());
}

// A page edited by hand may end its lines in LF alone, or mix both ends: its
// entries are found all the same, and the page is written back in CR LF.
TEST_F(FavoritesPage, RemovalReadsLinesEndedByLfAlone)
{
    const QString url = QStringLiteral("mms://a");
    const QStringList lines = expectedHeader(kTipHeading)
        + QStringList{plainItemLine(QStringLiteral("A"), url), QStringLiteral("<br />"),
                      BuildItemLine(QStringLiteral("B b"), url), plainItemLine(QStringLiteral("C"), url)};
    const QByteArray crLf = pageBytes(lines);
    QByteArray lfOnly = crLf;
    lfOnly.replace("\r\n", "\n");
    const QByteArray mixed = pageBytes(lines.mid(0, 14)) + gb18030(lines.mid(14).join(u'\n')) + "\n";
    const QByteArray lfUnterminated = lfOnly.chopped(1);

    const QStringList emptied = expectedHeader(kTipHeading)
        + QStringList{plainItemLine(QStringLiteral("A"), url), QString(), plainItemLine(QStringLiteral("C"), url)};
    struct Case {
        const char *label;
        QByteArray page;
    };
    for (const Case &c : {Case{"LF alone", lfOnly}, Case{"both", mixed}, Case{"LF alone, unterminated", lfUnterminated}}) {
        writeBytes(file.path, c.page);
        const FileResult r = delxm(file, deleteArgs(QStringLiteral("B b"), url));
        ASSERT_TRUE(r.ok) << c.label << ": " << r.error.toStdString();
        EXPECT_EQ(page(), pageBytes(emptied)) << c.label;
    }
}

// ---- what a browser makes of an entry -----------------------------------

// Values free of & < > " \ and white space go in as they are, so lines that
// earlier versions wrote still match and can be removed.
TEST(ItemLine, PlainValuesGoInUnchanged)
{
    const QString pairs[][2] = {
        {QStringLiteral("中国之声"), QStringLiteral("mms://live.example/cnr1")},
        {QStringLiteral("Rock'n'Roll"), QStringLiteral("mms://x/a?b=1;c#d")},
        {QString(), QString()},
        {QStringLiteral("a,b(c)"), QStringLiteral("mms://=x")},
        {QStringLiteral("𠀀"), QStringLiteral("mms://x")},
    };
    for (const auto &p : pairs)
        EXPECT_EQ(BuildItemLine(p[0], p[1]), plainItemLine(p[0], p[1])) << p[0].toStdString();
}

struct StationCase {
    const char *label;
    QString name;
    QString url;
    bool deletable; // the title protocol can carry it (no , ( ) ')
};

void PrintTo(const StationCase &c, std::ostream *os)
{
    *os << c.label;
}

class SavedStation : public FavoritesPage, public ::testing::WithParamInterface<StationCase> {};

// The stored line is one line holding no markup of the values', its links
// show the name and send the title commands for exactly these values, and
// the delete link's command removes it again.
TEST_P(SavedStation, ReadsBackAndDeletesThroughItsOwnLink)
{
    const StationCase &c = GetParam();
    ASSERT_TRUE(AppendFavoritesItem(file, c.name, c.url, kTipHeading).ok);

    const QByteArray bytes = page();
    const QByteArray header = pageBytes(expectedHeader(kTipHeading));
    ASSERT_TRUE(bytes.startsWith(header));
    const QByteArray stored = bytes.mid(header.size());
    ASSERT_TRUE(stored.endsWith("\r\n"));
    const QByteArray lineBytes = stored.chopped(2);
    EXPECT_FALSE(lineBytes.contains('\r')) << "the entry spans more than one line";
    EXPECT_FALSE(lineBytes.contains('\n')) << "the entry spans more than one line";
    EXPECT_FALSE(lineBytes.toLower().contains("<script")) << lineBytes.toStdString();
    EXPECT_FALSE(lineBytes.toLower().contains("<img")) << lineBytes.toStdString();

    const QString line = QStringDecoder("GB18030").decode(lineBytes);
    const std::optional<testing::ItemLineView> view = testing::readItemLine(line);
    ASSERT_TRUE(view.has_value()) << line.toStdString();
    EXPECT_EQ(view->linkText, c.name);
    ASSERT_EQ(view->titles.size(), 2);
    EXPECT_EQ(view->titles.at(0), QStringLiteral("VB:test('") + c.name + QStringLiteral("','") + c.url + QStringLiteral("')"));
    EXPECT_EQ(view->titles.at(1), QStringLiteral("VB:test('删除','") + c.name + QStringLiteral("','") + c.url + QStringLiteral("')"));

    // The add dialog and the favorite button let exactly these in.
    EXPECT_EQ(checkStationLinks(c.name, c.url) == LinkCheck::Ok, c.deletable);

    const TitleCommand del = parseTitleCommand(view->titles.at(1));
    ASSERT_EQ(del.kind, TitleCommand::Kind::Delete);
    const FileResult r = delxm(file, del.args);
    EXPECT_EQ(r.ok, c.deletable) << r.error.toStdString();
    if (c.deletable) {
        EXPECT_EQ(page(), header + "\r\n");
        const TitleCommand play = parseTitleCommand(view->titles.at(0));
        ASSERT_EQ(play.kind, TitleCommand::Kind::Play);
        EXPECT_EQ(play.name, c.name);
        EXPECT_EQ(play.url, c.url);
    } else {
        EXPECT_EQ(page(), bytes); // the parser reshapes it: the entry stays, and the user is told
    }
}

INSTANTIATE_TEST_SUITE_P(
    Names, SavedStation,
    ::testing::Values(
        StationCase{"space", QStringLiteral("Radio FM"), QStringLiteral("mms://x"), true},
        StationCase{"blanks at the ends", QStringLiteral(" a "), QStringLiteral(" mms://x "), true},
        StationCase{"tab", QStringLiteral("a\tb"), QStringLiteral("mms://x\ty"), true},
        StationCase{"two spaces", QStringLiteral("a  b"), QStringLiteral("mms://x/a  b"), true},
        StationCase{"only blanks", QStringLiteral("   "), QStringLiteral("mms://x"), true},
        StationCase{"only a tab", QStringLiteral("\t"), QStringLiteral("mms://x"), true},
        StationCase{"other white space", QStringLiteral("a\f\vb\u00a0c\u3000d"), QStringLiteral("mms://x"), true},
        StationCase{"chinese outside code page 936", QStringLiteral("𠀀台"), QStringLiteral("mms://x"), true},
        StationCase{"empty name", QString(), QStringLiteral("mms://x"), true},
        StationCase{"script tag", QStringLiteral("<script>alert1</script>"), QStringLiteral("mms://x"), true},
        StationCase{"img tag", QStringLiteral("<img src=x onerror=alert1>"), QStringLiteral("mms://x"), true},
        StationCase{"quotation mark", QStringLiteral("\""), QStringLiteral("mms://\"x"), true},
        StationCase{"backslash", QStringLiteral("\\"), QStringLiteral("mms://x\\"), true},
        StationCase{"escaped quote", QStringLiteral("a\\\"b"), QStringLiteral("mms://x"), true},
        StationCase{"entity text", QStringLiteral("&amp;&#32;&lt;"), QStringLiteral("mms://x?a=1&b=2"), true},
        StationCase{"attribute breakout in the address", QStringLiteral("x"),
                    QStringLiteral("mms://x\" onmouseover=alert1 >"), true},
        StationCase{"line separator", QStringLiteral("a\u2028b"), QStringLiteral("mms://x"), true},
        // Parentheses become blanks on the way through the title, so these
        // can be saved and shown but their delete link cannot find them.
        StationCase{"script call", QStringLiteral("<script>alert(1)</script>"), QStringLiteral("mms://x"), false},
        StationCase{"img handler call", QStringLiteral("<img src=x onerror=alert(1)>"), QStringLiteral("mms://x"), false},
        // A line break in a name stays inside its entry's one line.
        StationCase{"line break", QStringLiteral("a\r\nb"), QStringLiteral("mms://x"), true}),
    testing::ByLabel());

// Two entries whose names or addresses differ only in their white space:
// each one's delete link removes that one and leaves the other where it was.
TEST_F(FavoritesPage, DeleteLinksTellEntriesApartByTheirWhiteSpace)
{
    struct Pair {
        const char *label;
        QString name[2];
        QString url[2];
    };
    const QString x = QStringLiteral("mms://x");
    const Pair pairs[] = {
        {"one space or two", {QStringLiteral("a b"), QStringLiteral("a  b")}, {x, x}},
        {"space or tab", {QStringLiteral("a b"), QStringLiteral("a\tb")}, {x, x}},
        {"one blank or two", {QStringLiteral(" "), QStringLiteral("  ")}, {x, x}},
        {"empty or a blank", {QString(), QStringLiteral(" ")}, {x, x}},
        {"trailing blank", {QStringLiteral("a"), QStringLiteral("a ")}, {x, x}},
        {"leading blank", {QStringLiteral("a"), QStringLiteral(" a")}, {x, x}},
        {"no-break space", {QStringLiteral("a b"), QStringLiteral("a\u00a0b")}, {x, x}},
        {"line break or space", {QStringLiteral("a b"), QStringLiteral("a\nb")}, {x, x}},
        {"addresses", {QStringLiteral("a"), QStringLiteral("a")},
         {QStringLiteral("mms://x/a b"), QStringLiteral("mms://x/a  b")}},
    };
    for (const Pair &p : pairs) {
        for (const int gone : {0, 1}) {
            SCOPED_TRACE(std::string(p.label) + (gone ? ", second" : ", first"));
            const QString line[2] = {BuildItemLine(p.name[0], p.url[0]), BuildItemLine(p.name[1], p.url[1])};
            ASSERT_NE(line[0], line[1]);
            writeBytes(file.path, pageBytes(expectedHeader(kTipHeading) + QStringList{line[0], line[1]}));

            // The title the entry's own delete link sets, read as a browser does.
            const std::optional<testing::ItemLineView> view = testing::readItemLine(line[gone]);
            ASSERT_TRUE(view.has_value());
            ASSERT_EQ(view->titles.size(), 2);
            const TitleCommand del = parseTitleCommand(view->titles.at(1));
            ASSERT_EQ(del.kind, TitleCommand::Kind::Delete);
            const FileResult r = delxm(file, del.args);
            ASSERT_TRUE(r.ok) << r.error.toStdString();

            QStringList left = expectedHeader(kTipHeading) + QStringList{line[0], line[1]};
            left[14 + gone].clear();
            EXPECT_EQ(page(), pageBytes(left));
        }
    }
}

// ---- failures ---------------------------------------------------------------

TEST_F(FavoritesPage, FailuresAreReportedAndCreateNothing)
{
    writeBytes(dir.filePath(QStringLiteral("plainfile")), "x");
    struct Case {
        const char *label;
        QString path;
    };
    const Case cases[] = {
        {"folder cannot be made", dir.filePath(QStringLiteral("plainfile/Tonebird/myradio_2012.htm"))},
        {"folder is a file", dir.filePath(QStringLiteral("plainfile/myradio_2012.htm"))},
    };
    for (const Case &c : cases) {
        const FavoritesFile bad{c.path, kSiteRoot};
        const FileResult created = CreateFavoritesPage(bad, kTipHeading);
        EXPECT_FALSE(created.ok) << c.label;
        EXPECT_FALSE(created.error.isEmpty()) << c.label;

        const FileResult appended = AppendFavoritesItem(bad, QStringLiteral("a"), QStringLiteral("mms://a"), kTipHeading);
        EXPECT_FALSE(appended.ok) << c.label;
        EXPECT_FALSE(appended.created) << c.label;
        EXPECT_FALSE(appended.error.isEmpty()) << c.label;

        const FileResult removed = delxm(bad, deleteArgs(QStringLiteral("a"), QStringLiteral("mms://a")));
        EXPECT_FALSE(removed.ok) << c.label;
        EXPECT_FALSE(removed.error.isEmpty()) << c.label;

        EXPECT_TRUE(created.error.contains(c.path)) << created.error.toStdString();
        EXPECT_TRUE(appended.error.contains(c.path)) << appended.error.toStdString();
        EXPECT_FALSE(QFileInfo::exists(c.path)) << c.label;
    }
    EXPECT_EQ(readBytes(dir.filePath(QStringLiteral("plainfile"))), QByteArray("x"));
}

// Before the start-up has made the data folder (a first start), the writers
// make it themselves; the removal never makes one.
TEST_F(FavoritesPage, WritersMakeAMissingDataFolder)
{
    struct Writer {
        const char *label;
        std::function<FileResult(const FavoritesFile &)> write;
        QString heading;
    };
    const Writer writers[] = {
        {"create", [](const FavoritesFile &f) { return CreateFavoritesPage(f, kTipHeading); }, kTipHeading},
        {"append", [](const FavoritesFile &f) {
             return AppendFavoritesItem(f, QStringLiteral("a"), QStringLiteral("mms://a"), kPlainHeading);
         }, kPlainHeading},
    };
    int round = 0;
    for (const Writer &w : writers) {
        // The data home itself may be missing too on a fresh account.
        const QString folder = dir.filePath(QStringLiteral("fresh%1/share/Tonebird").arg(++round));
        const FavoritesFile fresh{folder + QStringLiteral("/myradio_2012.htm"), kSiteRoot};

        const FileResult removed = delxm(fresh, deleteArgs(QStringLiteral("a"), QStringLiteral("mms://a")));
        EXPECT_FALSE(removed.ok) << w.label;
        EXPECT_FALSE(QFileInfo::exists(folder)) << w.label;

        const FileResult r = w.write(fresh);
        ASSERT_TRUE(r.ok) << w.label << ": " << r.error.toStdString();
        EXPECT_TRUE(QFileInfo(folder).isDir()) << w.label;
        EXPECT_TRUE(readBytes(fresh.path).startsWith(pageBytes(expectedHeader(w.heading)))) << w.label;
    }
    const FileResult appended = AppendFavoritesItem(
        {dir.filePath(QStringLiteral("fresh3/Tonebird/myradio_2012.htm")), kSiteRoot}, QStringLiteral("a"),
        QStringLiteral("mms://a"), kTipHeading);
    EXPECT_TRUE(appended.created);
}

TEST_F(FavoritesPage, RemovalFromAMissingPageFailsAndMakesNone)
{
    const FileResult r = delxm(file, deleteArgs(QStringLiteral("a"), QStringLiteral("mms://a")));
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.error.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(file.path));
}

TEST_F(FavoritesPage, ShortArgumentListsAreRefusedAndThePageKept)
{
    const QByteArray before = pageBytes(expectedHeader(kTipHeading) + QStringList{QStringLiteral("<br />"), plainItemLine(QStringLiteral("a"), QStringLiteral("b"))});
    writeBytes(file.path, before);
    const QStringList lists[] = {{}, {kDelete}, {kDelete, QStringLiteral("'a'")}};
    for (const QStringList &args : lists) {
        const FileResult r = delxm(file, args);
        EXPECT_FALSE(r.ok) << args.size() << " arguments";
        EXPECT_FALSE(r.error.isEmpty());
        EXPECT_EQ(page(), before) << args.size() << " arguments";
    }
}

// What a save killed half-way leaves beside the page goes at the next start;
// nothing else does, not even what only looks like it.
TEST_F(FavoritesPage, StaleSavesAreRemovedAndNothingElse)
{
    const QByteArray before = pageBytes(expectedHeader(kTipHeading));
    writeBytes(file.path, before);
    const QStringList stale = {QStringLiteral("myradio_2012.htm.Ab3xY9"), QStringLiteral("myradio_2012.htm.000000")};
    const QStringList kept = {QStringLiteral("myradio_2012.htm"), QStringLiteral("myradio_2012.htm.bak"),
                              QStringLiteral("myradio_2012.htm.Ab3xY9z"), QStringLiteral("myradio_2012.htm.Ab-xY9"),
                              QStringLiteral("other.htm.Ab3xY9"), QStringLiteral("notes.txt")};
    for (const QString &name : stale + kept) {
        if (name != QStringLiteral("myradio_2012.htm"))
            writeBytes(QDir(folder()).filePath(name), "x");
    }
    // A folder of that name is not a save.
    ASSERT_TRUE(QDir(folder()).mkdir(QStringLiteral("myradio_2012.htm.Folder")));

    EXPECT_EQ(removeStaleSaves(folder()), stale.size());
    QStringList expected = kept + QStringList{QStringLiteral("myradio_2012.htm.Folder")};
    expected.sort();
    QStringList entries = folderEntries();
    entries.sort();
    EXPECT_EQ(entries, expected);
    EXPECT_EQ(page(), before);
    EXPECT_EQ(removeStaleSaves(folder()), 0);
    EXPECT_EQ(removeStaleSaves(dir.filePath(QStringLiteral("missing"))), 0);
}

// A removal asked of a page that is a FIFO answers at once and leaves it.
TEST_F(FavoritesPage, RemovalFromAFifoAnswersAtOnce)
{
    ASSERT_EQ(::mkfifo(QFile::encodeName(file.path).constData(), 0600), 0);
    const FileResult r = delxm(file, deleteArgs(QStringLiteral("a"), QStringLiteral("mms://a")));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, notAFileMessage(file.path));
    EXPECT_TRUE(QFileInfo(file.path).exists() && !QFileInfo(file.path).isFile());
}

TEST_F(FavoritesPage, AppendToAPageThatCannotBeOpenedFails)
{
    ASSERT_TRUE(QDir().mkpath(file.path)); // a folder where the page should be
    const FileResult r = AppendFavoritesItem(file, QStringLiteral("a"), QStringLiteral("mms://a"), kTipHeading);
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.created);
    EXPECT_FALSE(r.error.isEmpty());
}

TEST_F(FavoritesPage, ReadOnlyFolderFailsAndKeepsThePage)
{
    if (testing::permissionsAreIgnored())
        GTEST_SKIP() << "running as the super-user: permission bits do not stop writes";
    const QByteArray before = pageBytes(expectedHeader(kTipHeading) + QStringList{plainItemLine(QStringLiteral("a"), QStringLiteral("b"))});
    writeBytes(file.path, before);
    QFile::setPermissions(folder(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    const FileResult removed = delxm(file, deleteArgs(QStringLiteral("a"), QStringLiteral("b")));
    const FileResult created = CreateFavoritesPage(file, kPlainHeading);
    QFile::setPermissions(folder(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_FALSE(removed.ok);
    EXPECT_FALSE(created.ok);
    EXPECT_EQ(page(), before);
}

// A rewrite that cannot be written whole (the file-size limit stands in for
// a full disk; it stops the super-user too) must leave the old page exactly
// as it was, report the failure and leave no temporary file behind. Pages
// both larger and smaller than a write buffer (16 KiB) are tried: the small
// one is the common case.
TEST_F(FavoritesPage, FailedRewriteLeavesTheOldPageWhole)
{
    struct Case {
        const char *label;
        int entries;
        rlim_t limit; // bytes a file may grow to; below the new content's size
    };
    for (const Case &c : {Case{"large page", 200, 4096}, Case{"small page", 10, 1024}}) {
        SCOPED_TRACE(c.label);
        QStringList lines = expectedHeader(kTipHeading);
        for (int i = 0; i < c.entries; ++i)
            lines.append(plainItemLine(QStringLiteral("电台%1").arg(i), QStringLiteral("mms://x/%1").arg(i)));
        const QByteArray before = pageBytes(lines);
        writeBytes(file.path, before);
        ASSERT_GT(before.size(), static_cast<qsizetype>(c.limit));

        rlimit saved{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = saved;
        small.rlim_cur = c.limit;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        const FileResult removed = delxm(file, deleteArgs(QStringLiteral("电台7"), QStringLiteral("mms://x/7")));
        const QByteArray afterRemoval = page();
        small.rlim_cur = 256; // less than the header block
        setrlimit(RLIMIT_FSIZE, &small);
        const FileResult created = CreateFavoritesPage(file, kPlainHeading);
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldHandler);

        // A page smaller than the write buffer is written only at commit();
        // a short write there must still count as a failure.
        EXPECT_FALSE(removed.ok) << "the removal reported success";
        EXPECT_FALSE(removed.error.isEmpty());
        EXPECT_EQ(afterRemoval, before);
        EXPECT_FALSE(created.ok) << "the creation reported success";
        EXPECT_EQ(page(), before);
        EXPECT_EQ(folderEntries(), QStringList{QStringLiteral("myradio_2012.htm")});
    }
}

// A small tmpfs of its own mounted on a folder for the life of the object.
class SmallDisk {
public:
    SmallDisk(const QString &folder, const char *options) : m_folder(QFile::encodeName(folder))
    {
        if (::mount("tmpfs", m_folder.constData(), "tmpfs", 0, options) == 0)
            m_mounted = true;
        else
            m_error = std::strerror(errno);
    }
    ~SmallDisk()
    {
        if (m_mounted && ::umount(m_folder.constData()) != 0)
            ::umount2(m_folder.constData(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    bool mounted() const { return m_mounted; }
    const std::string &error() const { return m_error; }

    // Writes `path` until the disk has no room left.
    static void fill(const QString &path)
    {
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0) << std::strerror(errno);
        const QByteArray block(1024, 'x');
        while (::write(fd, block.constData(), block.size()) == block.size()) {
        }
        ::close(fd);
    }

private:
    QByteArray m_folder;
    bool m_mounted = false;
    std::string m_error;
};

// An append on a full disk fails as a whole: the page keeps exactly its old
// bytes and no temporary file is left behind; with no page yet, none is made.
// Entries are added until one fails, so the page's last block is left with
// less room than an entry takes, which an append in place would fill with
// part of the entry.
TEST_F(FavoritesPage, AppendOnAFullDiskLeavesTheOldPage)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a small disk needs the super-user";
    const QString filler = QStringLiteral("filler");
    for (const bool pageThere : {true, false}) {
        SCOPED_TRACE(pageThere ? "page there" : "no page yet");
        const SmallDisk disk(folder(), "size=32k");
        if (!disk.mounted())
            GTEST_SKIP() << "cannot mount a tmpfs here: " << disk.error();
        if (pageThere)
            writeBytes(file.path, pageBytes(expectedHeader(kTipHeading)));
        SmallDisk::fill(QDir(folder()).filePath(filler));

        QByteArray before;
        FileResult r;
        for (int i = 0; i < 100 && r.ok; ++i) {
            before = page();
            r = AppendFavoritesItem(file, QStringLiteral("电台%1").arg(i), QStringLiteral("mms://x/%1").arg(i),
                                    kTipHeading);
        }
        ASSERT_FALSE(r.ok) << "the disk never filled up";
        EXPECT_FALSE(r.error.isEmpty());
        EXPECT_FALSE(r.created);
        if (pageThere) {
            EXPECT_EQ(page(), before);
            EXPECT_EQ(folderEntries(), (QStringList{filler, QStringLiteral("myradio_2012.htm")}));
        } else {
            EXPECT_FALSE(QFileInfo::exists(file.path));
            EXPECT_EQ(folderEntries(), QStringList{filler});
        }
    }
}

} // namespace
} // namespace tonebird
