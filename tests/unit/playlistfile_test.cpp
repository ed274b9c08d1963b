// Favorites in and out of playlist files: what an import adds, skips and
// counts, what an export writes, and hostile files that leave the page as
// it was.

#include "core/favorites/openstation.h"
#include "core/favorites/playlistfile.h"
#include "core/wholetext.h"
#include "tests/unit/testsupport.h"

#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace tonebird {
namespace {

const QString kSite = QStringLiteral("file:///site");

// The tests' reader: what is there, read whole when it is a regular file.
FileRead readFile(const QString &path, qint64 maxBytes)
{
    // Existence is checked before kind because a missing path is also not a regular file; in the
    // other order a missing playlist would be reported as NotAFile rather than Missing.
    const QFileInfo info(path);
    if (!info.exists())
        return {FileRead::Outcome::Missing, {}, {}};
    if (!info.isFile())
        return {FileRead::Outcome::NotAFile, {}, {}};
    QFile f(path);
    // A file that exists but cannot be opened yields Failed with Qt's error text as the third
    // member, and no bytes.
    if (!f.open(QIODevice::ReadOnly))
        return {FileRead::Outcome::Failed, {}, f.errorString()};
    // Reads one byte more than maxBytes, so a result longer than maxBytes shows the file is past
    // the bound without reading all of it; with a 10-byte bound, an 11-byte read means too large.
    return {FileRead::Outcome::Read, f.read(maxBytes + 1), {}};
}

// Each test gets a fresh temporary folder holding the favorites page and every playlist it writes.
// Nothing here creates the Tonebird subfolder or the page, so page() is empty until something is
// added.
class PlaylistImport : public ::testing::Test {
protected:
    // Declared before favorites on purpose: members are built in declaration order, and favorites'
    // initializer calls dir.filePath.
    QTemporaryDir dir;
    FavoritesFile favorites{dir.filePath(QStringLiteral("Tonebird/myradio_2012.htm")), kSite};

    // EXPECT rather than ASSERT, because a gtest ASSERT cannot return from a function that returns
    // a value. QFile closes and flushes when f goes out of scope on return, so the caller can read
    // the bytes at once.
    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    // Returns an empty array when no page exists, so a before-and-after byte comparison also works
    // on a fresh fixture.
    QByteArray page() const
    {
        QFile f(favorites.path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Parses the page bytes on disk each call, so results reflect what was written, not any
    // in-memory state.
    QList<PlaylistEntry> stations() const { return favoriteStations(page()); }
};

// Produces non-UTF-8 input for the import. 𠀀 lies outside the Basic Multilingual Plane, which
// GB18030 encodes as a four-byte sequence.
QByteArray gb18030(const QString &text)
{
    QStringEncoder encoder("GB18030");
    return encoder.encode(text);
}

// The duplicate check depends on this entry, and expected starts from it below.
TEST_F(PlaylistImport, EachKindOfFileAddsWhatPassesAndCountsTheRest)
{
    // Already a favorite: the duplicate below is skipped.
    ASSERT_TRUE(AppendFavoritesItem(favorites, QStringLiteral("老台"), QStringLiteral("http://old.example/live"),
                                    tipHeading()).ok);
    // Cases run in order against one page, so later ones see earlier imports. duplicate.m3u skips
    // old.example/live, which came from the append, and a.example/live.mp3, which came from
    // utf8.m3u: 2 skipped, 0 added. The PLS lists File2 before File1, yet 第一 is expected first. An
    // empty firstReason always passes, since QString::contains of an empty string is true.
    const struct {
        const char *file;
        QByteArray bytes;
        QList<PlaylistEntry> added;
        int skipped;
        const char *firstReason;
    } cases[] = {
        {"utf8.m3u",
         "#EXTM3U\r\n#EXTINF:-1,晴岚音乐台\r\nhttp://a.example/live.mp3\r\n#EXTINF:-1,Jazz & Blues <b>\r\n"
         "https://b.example:8000/jazz\r\n",
         {{QStringLiteral("晴岚音乐台"), QStringLiteral("http://a.example/live.mp3")},
          {QStringLiteral("Jazz & Blues <b>"), QStringLiteral("https://b.example:8000/jazz")}},
         0, ""},
        {"names.m3u8", "\xef\xbb\xbfhttp://c.example/x\n#EXTINF:-1,  \xe7\xbb\x8f\xe5\x85\xb8\xe5\x8f\xb0  \nmms://d.example/y\n",
         {{QStringLiteral("c.example"), QStringLiteral("http://c.example/x")},
          {QStringLiteral("经典台"), QStringLiteral("mms://d.example/y")}},
         0, ""},
        {"list.pls",
         "[playlist]\nFile2=http://f.example/2\nTitle2=第二\nFile1=http://e.example/1\nTitle1=第一\n"
         "NumberOfEntries=2\nVersion=2\n",
         {{QStringLiteral("第一"), QStringLiteral("http://e.example/1")},
          {QStringLiteral("第二"), QStringLiteral("http://f.example/2")}},
         0, ""},
        {"gb.m3u", gb18030(QStringLiteral("#EXTM3U\n#EXTINF:-1,粤语新闻 𠀀\nhttp://g.example/yue\n")),
         {{QStringLiteral("粤语新闻 𠀀"), QStringLiteral("http://g.example/yue")}}, 0, ""},
        {"local.m3u", "#EXTINF:-1,本机\nfile:///etc/passwd\n#EXTINF:-1,ok\nhttp://h.example/ok\n",
         {{QStringLiteral("ok"), QStringLiteral("http://h.example/ok")}}, 1, "本机"},
        {"duplicate.m3u", "#EXTINF:-1,又是老台\nhttp://old.example/live\n#EXTINF:-1,又是晴岚\nhttp://a.example/live.mp3\n",
         {}, 2, "已在收藏中"},
        // ' ( ) , in a name are carried in their full-width forms; a
        // command word is still no name.
        {"links.m3u", "#EXTINF:-1,O'Brien's\nhttp://i.example/q\n#EXTINF:-1,删除\nhttp://j.example/d\n",
         {{QStringLiteral("O’Brien’s"), QStringLiteral("http://i.example/q")}}, 1, "删除"},
        {"long.m3u", "#EXTINF:-1,长\nhttp://k.example/" + QByteArray(10000, 'a') + "\n", {}, 1, "太长"},
    };
    // Starts with the one appended station and grows by each case's additions, so the page order
    // is checked cumulatively.
    QList<PlaylistEntry> expected = stations();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        // The file name is taken from the case, so its extension (.m3u, .m3u8, .pls) is part of
        // what each case exercises.
        const ImportResult result = importFavorites(favorites, write(QString::fromUtf8(c.file), c.bytes), readFile);
        EXPECT_EQ(result.error, QString());
        EXPECT_EQ(result.imported, c.added.size());
        EXPECT_EQ(result.skipped, c.skipped);
        EXPECT_TRUE(result.firstSkip.contains(QString::fromUtf8(c.firstReason))) << result.firstSkip.toStdString();
        expected += c.added;
        // Checks the whole page after each import, so a skipped entry that was written anyway, or
        // entries out of order, would fail here.
        EXPECT_EQ(stations(), expected);
    }
    // A hand-made result with its fourth and sixth members empty and its fifth zero. It gives the
    // summary in its shortest form: the count line, then the first skip on a line of its own.
    const ImportResult last{1, 2, QStringLiteral("x：已在收藏中"), {}, 0, {}};
    EXPECT_EQ(importSummary(last), QStringLiteral("已导入 1 个电台，跳过 2 个\n第一个跳过的：x：已在收藏中"));
}

// Names with the characters a station's links cannot carry are kept in
// full-width forms, and the summary counts every reason an entry was skipped.
TEST_F(PlaylistImport, PunctuationIsCarriedAndEveryReasonIsCounted)
{
    // Makes old.example/live a favorite already, so the same address in the file counts as a
    // duplicate.
    ASSERT_TRUE(AppendFavoritesItem(favorites, QStringLiteral("老台"), QStringLiteral("http://old.example/live"),
                                    tipHeading()).ok);
    const QByteArray bytes = "#EXTM3U\n"
                             "#EXTINF:-1,Rock (Live), O'Neil's\nhttp://a.example/1\n"
                             "#EXTINF:-1,（已是全角）\nhttp://b.example/2\n"
                             "#EXTINF:-1,老台又来\nhttp://old.example/live\n"
                             "#EXTINF:-1,重复一次\nhttp://a.example/1\n"
                             "#EXTINF:-1,本机\nfile:///etc/passwd\n"
                             "#EXTINF:-1,无效\nhttp://\n"
                             "#EXTINF:-1,坏地址\nhttp://bad host/x\n"
                             "#EXTINF:-1,删除\nhttp://c.example/3\n"
                             "#EXTINF:-1,逗号在地址里\nhttp://d.example/a,b\n"
                             "#EXTINF:-1,长\nhttp://e.example/" + QByteArray(5000, 'a') + "\n";
    // Nothing here checks the error member beyond its being empty; the skips are all reported
    // through the counts.
    const ImportResult r = importFavorites(favorites, write(QStringLiteral("mixed.m3u"), bytes), readFile);
    EXPECT_EQ(r.error, QString());
    // mid(1) drops 老台, appended before the import, so only what this file added is compared.
    EXPECT_EQ(stations().mid(1), (QList<PlaylistEntry>{
                                     {QStringLiteral("Rock （Live）， O’Neil’s"), QStringLiteral("http://a.example/1")},
                                     {QStringLiteral("（已是全角）"), QStringLiteral("http://b.example/2")}}));
    EXPECT_EQ(r.imported, 2);
    // 2 added plus 8 skipped accounts for all ten entries in the file.
    EXPECT_EQ(r.skipped, 8);
    const QString summary = importSummary(r);
    // Every reason with its count, after the text that has always led.
    EXPECT_TRUE(summary.startsWith(QStringLiteral("已导入 2 个电台，跳过 8 个：")));
    // Each reason appears once with its count, however many entries share it: two duplicates give
    // "已在收藏中 2 个".
    for (const char *part : {"一行太长 1 个", "已在收藏中 2 个", "不是网络电台地址 2 个", "地址无效 1 个",
                             "名称是“删除”或“中央” 1 个", "含有不能保存的字符 1 个"})
        EXPECT_TRUE(summary.contains(QString::fromUtf8(part))) << part << " in " << summary.toStdString();
    // The per-reason counts must add up to skipped, so no skip goes uncounted and none is counted
    // twice.
    int counted = 0;
    for (const SkipCount &c : r.reasons)
        counted += c.count;
    EXPECT_EQ(counted, r.skipped);
    // The first one skipped, as before, on a line of its own.
    EXPECT_TRUE(summary.endsWith(QStringLiteral("\n第一个跳过的：（过长的一行）：一行太长"))) << summary.toStdString();

    // The mapping itself.
    const struct {
        // The last two cases show that characters already full-width, and backslash or double
        // quote, pass through unchanged.
        const char16_t *given;
        const char16_t *kept;
    } names[] = {{u"a'b", u"a’b"}, {u"(x)", u"（x）"}, {u"1,2", u"1，2"}, {u"’（），", u"’（），"}, {u"\\\"", u"\\\""}};
    for (const auto &n : names)
        EXPECT_EQ(withFullWidthPunctuation(QString::fromUtf16(n.given)), QString::fromUtf16(n.kept));
}

// Every hostile input is compared byte for byte against the page taken beforehand, so even a
// rewrite with the same stations would fail.
TEST_F(PlaylistImport, HostileFilesLeaveThePageExactlyAsItWas)
{
    ASSERT_TRUE(AppendFavoritesItem(favorites, QStringLiteral("老台"), QStringLiteral("http://old.example/live"),
                                    tipHeading()).ok);
    const QByteArray before = page();
    // 900 KiB, under the size bound, so this file is read and its single line skipped rather than
    // the whole file refused.
    QByteArray endless(900 * 1024, 'x'); // one line with no end
    // The explicit length of 28 is needed because the literal holds a NUL. "#EXTM3U\n" is 8 bytes
    // and the address 17, then NUL, 0x01 and 0x02; without the length, construction would stop at
    // the NUL.
    QByteArray binary("#EXTM3U\nhttp://a.example/\0\x01\x02", 28);
    const struct {
        const char *file;
        QByteArray bytes;
        const char *error;
    } cases[] = {
        {"huge.m3u", QByteArray(2 * 1024 * 1024, '#'), "太大"},
        {"binary.m3u", binary, "不是 M3U 或 PLS"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        const ImportResult r = importFavorites(favorites, write(QString::fromUtf8(c.file), c.bytes), readFile);
        EXPECT_TRUE(r.error.contains(QString::fromUtf8(c.error))) << r.error.toStdString();
        EXPECT_EQ(r.imported, 0);
        EXPECT_EQ(page(), before);
    }
    // Not an error: the endless line counts as one skipped entry and nothing is added.
    ImportResult r = importFavorites(favorites, write(QStringLiteral("endless.m3u"), endless), readFile);
    EXPECT_EQ(r.imported, 0);
    EXPECT_EQ(r.skipped, 1);
    EXPECT_EQ(page(), before);
    // Not a file: a folder, and one that is not there.
    r = importFavorites(favorites, dir.path(), readFile);
    EXPECT_FALSE(r.error.isEmpty());
    r = importFavorites(favorites, dir.filePath(QStringLiteral("missing.m3u")), readFile);
    EXPECT_FALSE(r.error.isEmpty());
    EXPECT_EQ(page(), before);
}

// The names carry &, <, > and a supplementary character, and the second address carries ? and &,
// so any escaping in the page or the playlist must round-trip exactly.
TEST_F(PlaylistImport, ExportThenImportIntoAnEmptyPageGivesTheSameStations)
{
    const QList<PlaylistEntry> mine{
        {QStringLiteral("晴岚音乐台"), QStringLiteral("http://a.example/live.mp3")},
        {QStringLiteral("Jazz & Blues <i>"), QStringLiteral("https://b.example:8000/j?x=1&y=2")},
        {QStringLiteral("粤语 𠀀"), QStringLiteral("mms://c.example/yue")},
    };
    for (const PlaylistEntry &e : mine)
        ASSERT_TRUE(AppendFavoritesItem(favorites, e.name, e.address, tipHeading()).ok);
    ASSERT_EQ(stations(), mine);

    // The upper-case .M3U8 name is expected to get the M3U header, like out.m3u.
    for (const char *name : {"out.m3u", "out.pls", "out.M3U8"}) {
        SCOPED_TRACE(name);
        const QString path = dir.filePath(QString::fromUtf8(name));
        int count = 0;
        EXPECT_EQ(exportFavorites(favorites, path, &count), QString());
        EXPECT_EQ(count, 3);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        // The test picks the expected header by a case-sensitive check for "pls", which is enough
        // for these three names.
        EXPECT_TRUE(bytes.startsWith(QByteArray(name).endsWith("pls") ? "[playlist]\n" : "#EXTM3U\n#EXTINF:-1,晴岚音乐台\n"));

        // A fresh folder each round, so the page starts empty and the three imports are not turned
        // into duplicates of the earlier rounds.
        QTemporaryDir other;
        const FavoritesFile empty{other.filePath(QStringLiteral("myradio_2012.htm")), kSite};
        const ImportResult r = importFavorites(empty, path, readFile);
        EXPECT_EQ(r.imported, 3);
        EXPECT_EQ(r.skipped, 0);
        QFile back(empty.path);
        ASSERT_TRUE(back.open(QIODevice::ReadOnly));
        EXPECT_EQ(favoriteStations(back.readAll()), mine);
    }
}

TEST_F(PlaylistImport, ANameCutToItsBoundStaysWholeSoItsStationCanBeDeletedAndExported)
{
    // a21 plus an emoji is 23 UTF-16 units and is expected cut to 21. 20 台 plus the same emoji is
    // 22 units and is kept whole. So a cut falls before a surrogate pair, an accented letter or a
    // flag, never inside one.
    const QString a21(21, u'a');
    const struct {
        const char *what;
        QString given;
        QString kept;
    } cases[] = {
        {"emoji across the bound", a21 + QStringLiteral("\U0001F600"), a21},
        {"combining accent across the bound", a21 + QStringLiteral("e\u0301x"), a21},
        {"flag across the bound", QString(20, u'台') + QStringLiteral("\U0001F1E8\U0001F1F3"), QString(20, u'台')},
        {"whole at the bound", QString(20, u'台') + QStringLiteral("\U0001F600"), QString(20, u'台') + QStringLiteral("\U0001F600")},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A new address each round keeps the cases apart, although the delete at the end of each
        // round already empties the page.
        const QString address = QStringLiteral("http://cut.example/%1").arg(++n);
        const QString path = write(QStringLiteral("cut%1.m3u").arg(n),
                                   (QStringLiteral("#EXTINF:-1,") + c.given + u'\n' + address + u'\n').toUtf8());
        const ImportResult r = importFavorites(favorites, path, readFile);
        ASSERT_EQ(r.imported, 1) << r.firstSkip.toStdString();
        // No half of a pair reaches the page (GB18030 would make it 0x1A).
        EXPECT_FALSE(page().contains('\x1a'));
        ASSERT_EQ(stations().size(), 1);
        EXPECT_EQ(stations().at(0), (PlaylistEntry{c.kept, address}));
        int count = 0;
        const QString out = dir.filePath(QStringLiteral("out%1.m3u").arg(n));
        ASSERT_EQ(exportFavorites(favorites, out, &count), QString());
        EXPECT_EQ(count, 1);
        // The delete is given the kept name and address, each quoted, so it succeeds only if the
        // page holds exactly what stations() returned.
        const FileResult deleted = delxm(favorites, {QStringLiteral("'删除'"), u'\'' + c.kept + u'\'', u'\'' + address + u'\''});
        EXPECT_TRUE(deleted.ok) << deleted.error.toStdString();
        // An empty page after each round is what lets the size()==1 check hold for the next case.
        EXPECT_TRUE(stations().isEmpty());
    }
}

TEST_F(PlaylistImport, AListPastTheBoundSaysHowManyEntriesWereNotRead)
{
    // As many as fit in the largest file read.
    for (const auto &[pls, given] : {std::pair{false, 70000}, std::pair{true, 40000}}) {
        SCOPED_TRACE(pls ? "pls" : "m3u");
        QTemporaryDir other;
        const FavoritesFile empty{other.filePath(QStringLiteral("myradio_2012.htm")), kSite};
        QByteArray bytes = pls ? "[playlist]\n" : "#EXTM3U\n";
        for (int i = 0; i < given; ++i)
            bytes += (pls ? "File" + QByteArray::number(i + 1) + "=" : QByteArray()) + "mms://h/" + QByteArray::number(i) + "\n";
        // The list stays under 1 MiB, so hitting the size bound cannot be why entries go unread.
        // Each m3u line is at most 14 bytes, and 70000 of them come to under 980000.
        ASSERT_LE(bytes.size(), 1024 * 1024);
        const ImportResult r =
            importFavorites(empty, write(pls ? QStringLiteral("many.pls") : QStringLiteral("many.m3u"), bytes), readFile);
        EXPECT_EQ(r.error, QString());
        EXPECT_EQ(r.imported, kMaxPlaylistEntries);
        // Entries past the limit are counted as unread, not as skipped.
        EXPECT_EQ(r.skipped, 0);
        EXPECT_EQ(r.unread, given - kMaxPlaylistEntries);
        const QString summary = importSummary(r);
        EXPECT_TRUE(summary.contains(QStringLiteral("另有 %1 个电台").arg(given - kMaxPlaylistEntries)))
            << summary.toStdString();
    }
}

TEST_F(PlaylistImport, SkipReasonsShowControlCharactersEscaped)
{
    // The line of escape and bell bytes is neither a directive nor an address, so it is the one
    // skip, and its text reaches the summary.
    const QByteArray bytes = "#EXTM3U\n\x1b]0;pwned\x07\x1b[2J\n#EXTINF:-1,ok\nhttp://ok.example/\n";
    const ImportResult r = importFavorites(favorites, write(QStringLiteral("esc.m3u"), bytes), readFile);
    EXPECT_EQ(r.imported, 1);
    EXPECT_EQ(r.skipped, 1);
    const QString summary = importSummary(r);
    EXPECT_FALSE(summary.contains(QChar(0x1b)) || summary.contains(QChar(0x07))) << summary.toStdString();
    // The control bytes are expected as literal backslash-x escapes, so the summary can be printed
    // without a terminal acting on them.
    EXPECT_TRUE(summary.contains(QStringLiteral("\\x1b]0;pwned\\x07\\x1b[2J"))) << summary.toStdString();
}

TEST_F(PlaylistImport, ExportRefusesWhatIsNoRegularFileAndLeavesItAsItIs)
{
    ASSERT_TRUE(AppendFavoritesItem(favorites, QStringLiteral("老台"), QStringLiteral("http://old.example/live"),
                                    tipHeading()).ok);
    const QString fifo = dir.filePath(QStringLiteral("fifo.m3u"));
    // A FIFO with no reader would block an open for writing, so an export that tried to write here
    // would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString folder = dir.filePath(QStringLiteral("folder.m3u"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString link = dir.filePath(QStringLiteral("link.m3u"));
    // A link to the FIFO checks that the kind is judged on the target, not on the link itself.
    ASSERT_TRUE(QFile::link(fifo, link));
    for (const QString &path : {fifo, folder, link}) {
        SCOPED_TRACE(path.toStdString());
        const QString error = exportFavorites(favorites, path);
        EXPECT_TRUE(error.contains(QStringLiteral("不是普通文件"))) << error.toStdString();
    }
    struct stat info {};
    // stat follows links, but here it is given the FIFO's own path, to show it was not replaced by
    // a regular file.
    ASSERT_EQ(::stat(QFile::encodeName(fifo).constData(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    // A regular file is replaced, through a link too.
    const QString plain = write(QStringLiteral("plain.m3u"), "old");
    const QString toPlain = dir.filePath(QStringLiteral("toplain.m3u"));
    ASSERT_TRUE(QFile::link(plain, toPlain));
    EXPECT_EQ(exportFavorites(favorites, toPlain), QString());
    QFile f(plain);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().startsWith("#EXTM3U\n"));
}

// Next and previous go round the favorites in the page's order, read from
// the page on disk; what is no radio address is passed over.
TEST_F(PlaylistImport, NextAndPreviousGoRoundTheFavoritesOfThePage)
{
    const PlaylistEntry a{QStringLiteral("甲台"), QStringLiteral("http://a.example/live")};
    const PlaylistEntry b{QStringLiteral("乙台"), QStringLiteral("https://b.example/live")};
    // Kept in the page and returned by readFavoriteStations, but favoriteAfter is expected to step
    // over it.
    const PlaylistEntry local{QStringLiteral("本地"), QStringLiteral("file:///etc/passwd")};
    const PlaylistEntry c{QStringLiteral("丙台 <b>"), QStringLiteral("mms://c.example/live")};
    // With no page written yet, reading gives an empty list rather than an error.
    EXPECT_TRUE(readFavoriteStations(favorites).isEmpty()); // no page yet
    for (const PlaylistEntry &e : {a, b, local, c})
        ASSERT_TRUE(AppendFavoritesItem(favorites, e.name, e.address, tipHeading()).ok);
    const QList<PlaylistEntry> read = readFavoriteStations(favorites);
    ASSERT_EQ(read, (QList<PlaylistEntry>{a, b, local, c}));

    struct Case {
        const char *what;
        QString name, address;
        int step;
        PlaylistEntry expected;
    };
    // From a station not in the list, next gives the first and previous the last. A changed name
    // is still matched by address. From b, next goes past the file: entry to c.
    const Case cases[] = {
        {"next", a.name, a.address, 1, b},
        {"next passes over what is no radio address", b.name, b.address, 1, c},
        {"next from the last is the first", c.name, c.address, 1, a},
        {"previous from the first is the last", a.name, a.address, -1, c},
        {"previous", c.name, c.address, -1, b},
        {"next from a station that is no favorite", QStringLiteral("别的台"), QStringLiteral("http://z/"), 1, a},
        {"previous from a station that is no favorite", QStringLiteral("别的台"), QStringLiteral("http://z/"), -1,
         c},
        {"next from nothing", {}, {}, 1, a},
        {"a favorite its page renamed is found by its address", QStringLiteral("新名字"), b.address, 1, c},
        {"the refused local entry counts as no favorite", local.name, local.address, 1, a},
    };
    for (const Case &t : cases)
        EXPECT_EQ(favoriteAfter(read, t.name, t.address, t.step), std::optional(t.expected)) << t.what;

    // An empty list, or one with no playable address, has no next station. A single favorite is
    // its own next.
    EXPECT_EQ(favoriteAfter({}, a.name, a.address, 1), std::nullopt);
    EXPECT_EQ(favoriteAfter({local}, {}, {}, 1), std::nullopt);
    EXPECT_EQ(favoriteAfter({a}, a.name, a.address, 1), std::optional(a)); // one favorite: itself again
}

// What the desktop hands the program: an address plays as it is, a playlist
// (a path or a file: URL) by its first radio address; everything else is
// refused with a reason, what it says shown escaped, and no file but an
// M3U/PLS by name is ever asked for.
TEST(OpenStation, AddressesAndPlaylistsPlayAndEverythingElseIsRefused)
{
    using namespace Qt::StringLiterals;
    QTemporaryDir dir;
    // The QFile closes, and so flushes, when the lambda returns, so the path it gives back already
    // holds the bytes.
    const auto write = [&dir](const char *name, const QByteArray &bytes) {
        QFile f(dir.filePath(QString::fromUtf8(name)));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    };
    const QString m3u = write("list.M3U", "#EXTM3U\n#EXTINF:-1,本地\nfile:///etc/passwd\n/etc/passwd\n"
                                          "#EXTINF:-1,晴岚音乐台\nhttp://a.example/live\nhttp://b.example/\n");
    const QString pls = write("list.pls", "[playlist]\nFile1=mms://a.example/x\nTitle1=  \n"
                                          "NumberOfEntries=1\n");
    const QString none = write("none.m3u8", "#EXTM3U\nfile:///etc/shadow\nsmb://host/x\n");
    // A length of 25 takes the literal's own terminator too: "File1=" is 6 bytes and the address
    // 17, then the written NUL and the implicit one.
    const QString binary = write("bin.pls", QByteArray("File1=http://a.example/\0", 25));
    // One byte past 1 MiB, just over the size the import tests stay below, and expected to be
    // refused as too large.
    const QString big = write("big.m3u", QByteArray(1024 * 1024 + 1, '#'));
    // Holds a valid address but has a .txt name, so it must be refused without being read, as the
    // final loop checks.
    const QString text = write("notes.txt", "http://a.example/live\n");
    ASSERT_EQ(::mkdir(QFile::encodeName(dir.filePath(QStringLiteral("folder.m3u"))).constData(), 0700), 0);

    QStringList asked;
    // Records every path handed to the reader, so the last loop can prove no other file was ever
    // opened.
    const FileReader reader = [&asked](const QString &path, qint64 maxBytes) {
        asked << path;
        return readFile(path, maxBytes);
    };
    const QString fileUrl = QUrl::fromLocalFile(m3u).toString();
    // argument, the station (name, address) or a word of the reason
    const struct {
        QString argument;
        PlaylistEntry station;
        QString says;
    } cases[] = {
        {u"http://a.example/live?x=1"_s, {u"http://a.example/live?x=1"_s, u"http://a.example/live?x=1"_s}, {}},
        {u"RTSP://a.example/s"_s, {u"RTSP://a.example/s"_s, u"RTSP://a.example/s"_s}, {}},
        {m3u, {u"晴岚音乐台"_s, u"http://a.example/live"_s}, {}},
        {fileUrl, {u"晴岚音乐台"_s, u"http://a.example/live"_s}, {}},
        {u"file://localhost"_s + m3u, {u"晴岚音乐台"_s, u"http://a.example/live"_s}, {}},
        // Without a title the list's reader names it after its address.
        {pls, {u"a.example"_s, u"mms://a.example/x"_s}, {}},
        {none, {}, u"没有可以播放的电台"_s},
        {binary, {}, u"不是 M3U 或 PLS"_s},
        {big, {}, u"太大"_s},
        {dir.filePath(u"folder.m3u"_s), {}, u"不是普通文件"_s},
        {dir.filePath(u"missing.pls"_s), {}, u"找不到文件"_s},
        {text, {}, u"既不是电台地址"_s},
        {QUrl::fromLocalFile(text).toString(), {}, u"既不是电台地址"_s},
        {u"file:///etc/passwd"_s, {}, u"既不是电台地址"_s},
        {u"file://other.example"_s + m3u, {}, u"不是本机文件"_s},
        {fileUrl + u"?x"_s, {}, u"不是本机文件"_s},
        {u"http://"_s, {}, u"不是可以播放的电台地址"_s},
        {u"http://a.example/\u202e3pm.exe"_s, {}, u"控制字符"_s},
        {u"http://a.example/\x1b[2J"_s, {}, u"\\x1b[2J 含有控制字符"_s},
        {u"ftp://a.example/x"_s, {}, u"既不是电台地址"_s},
        {u"  "_s, {}, u"空的"_s},
        {QString(kMaxOpenArgument + 1, u'a'), {}, u"参数太长"_s},
    };
    // Each case either gives a station and no error, or an error and an empty station, never both.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.argument.left(120).toStdString());
        const OpenedStation opened = stationToOpen(c.argument, reader);
        if (c.says.isEmpty()) {
            EXPECT_EQ(opened.error, QString());
            EXPECT_EQ(opened.station, c.station);
            continue;
        }
        EXPECT_EQ(opened.station, PlaylistEntry{});
        EXPECT_TRUE(opened.error.contains(c.says)) << opened.error.toStdString();
        // Two lines, Chinese then English; nothing a terminal acts on; short.
        EXPECT_EQ(opened.error.count(u'\n'), 2);
        // With the newlines removed, escapedControls must leave the text unchanged, which holds
        // only if no control character remains.
        const QString oneLine = QString(opened.error).remove(u'\n');
        EXPECT_EQ(escapedControls(oneLine), oneLine);
        EXPECT_LT(opened.error.size(), 600);
    }
    // The list is case-sensitive and includes .M3U because list.M3U is read. suffix() returns the
    // text after the last dot, so "list.M3U" gives "M3U".
    for (const QString &path : asked)
        EXPECT_TRUE(QStringList({u".m3u"_s, u".M3U"_s, u".m3u8"_s, u".pls"_s}).contains(
            u"."_s + QFileInfo(path).suffix())) << path.toStdString();
}

} // namespace
} // namespace tonebird
