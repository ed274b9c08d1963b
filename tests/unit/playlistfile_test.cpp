// Favorites in and out of playlist files: what an import adds, skips and
// counts, what an export writes, and hostile files that leave the page as
// it was.

#include "core/favorites/playlistfile.h"
#include "tests/unit/testsupport.h"

#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tonebird {
namespace {

const QString kSite = QStringLiteral("file:///site");

class PlaylistImport : public ::testing::Test {
protected:
    QTemporaryDir dir;
    FavoritesFile favorites{dir.filePath(QStringLiteral("Tonebird/myradio_2012.htm")), kSite};

    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    QByteArray page() const
    {
        QFile f(favorites.path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QList<PlaylistEntry> stations() const { return favoriteStations(page()); }
};

QByteArray gb18030(const QString &text)
{
    QStringEncoder encoder("GB18030");
    return encoder.encode(text);
}

TEST_F(PlaylistImport, EachKindOfFileAddsWhatPassesAndCountsTheRest)
{
    // Already a favorite: the duplicate below is skipped.
    ASSERT_TRUE(AppendFavoritesItem(favorites, QStringLiteral("老台"), QStringLiteral("http://old.example/live"),
                                    tipHeading()).ok);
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
        {"links.m3u", "#EXTINF:-1,O'Brien's\nhttp://i.example/q\n#EXTINF:-1,删除\nhttp://j.example/d\n", {}, 2,
         "O'Brien's"},
        {"long.m3u", "#EXTINF:-1,长\nhttp://k.example/" + QByteArray(10000, 'a') + "\n", {}, 1, "太长"},
    };
    QList<PlaylistEntry> expected = stations();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        const ImportResult result = importFavorites(favorites, write(QString::fromUtf8(c.file), c.bytes));
        EXPECT_EQ(result.error, QString());
        EXPECT_EQ(result.imported, c.added.size());
        EXPECT_EQ(result.skipped, c.skipped);
        EXPECT_TRUE(result.firstSkip.contains(QString::fromUtf8(c.firstReason))) << result.firstSkip.toStdString();
        expected += c.added;
        EXPECT_EQ(stations(), expected);
    }
    const ImportResult last{1, 2, QStringLiteral("x：已在收藏中"), {}};
    EXPECT_EQ(importSummary(last), QStringLiteral("已导入 1 个电台，跳过 2 个\n第一个跳过的：x：已在收藏中"));
}

TEST_F(PlaylistImport, HostileFilesLeaveThePageExactlyAsItWas)
{
    ASSERT_TRUE(AppendFavoritesItem(favorites, QStringLiteral("老台"), QStringLiteral("http://old.example/live"),
                                    tipHeading()).ok);
    const QByteArray before = page();
    QByteArray endless(900 * 1024, 'x'); // one line with no end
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
        const ImportResult r = importFavorites(favorites, write(QString::fromUtf8(c.file), c.bytes));
        EXPECT_TRUE(r.error.contains(QString::fromUtf8(c.error))) << r.error.toStdString();
        EXPECT_EQ(r.imported, 0);
        EXPECT_EQ(page(), before);
    }
    ImportResult r = importFavorites(favorites, write(QStringLiteral("endless.m3u"), endless));
    EXPECT_EQ(r.imported, 0);
    EXPECT_EQ(r.skipped, 1);
    EXPECT_EQ(page(), before);
    // Not a file: a folder, and one that is not there.
    r = importFavorites(favorites, dir.path());
    EXPECT_FALSE(r.error.isEmpty());
    r = importFavorites(favorites, dir.filePath(QStringLiteral("missing.m3u")));
    EXPECT_FALSE(r.error.isEmpty());
    EXPECT_EQ(page(), before);
}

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

    for (const char *name : {"out.m3u", "out.pls", "out.M3U8"}) {
        SCOPED_TRACE(name);
        const QString path = dir.filePath(QString::fromUtf8(name));
        int count = 0;
        EXPECT_EQ(exportFavorites(favorites, path, &count), QString());
        EXPECT_EQ(count, 3);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        EXPECT_TRUE(bytes.startsWith(QByteArray(name).endsWith("pls") ? "[playlist]\n" : "#EXTM3U\n#EXTINF:-1,晴岚音乐台\n"));

        QTemporaryDir other;
        const FavoritesFile empty{other.filePath(QStringLiteral("myradio_2012.htm")), kSite};
        const ImportResult r = importFavorites(empty, path);
        EXPECT_EQ(r.imported, 3);
        EXPECT_EQ(r.skipped, 0);
        QFile back(empty.path);
        ASSERT_TRUE(back.open(QIODevice::ReadOnly));
        EXPECT_EQ(favoriteStations(back.readAll()), mine);
    }
}

} // namespace
} // namespace tonebird
