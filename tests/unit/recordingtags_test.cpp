// A recording's tags: outside titles made one bounded line, the ID3v2 tag's
// frames (station, title, list, chapters), an MP3's audio kept byte for
// byte while the engine's tag goes, and the recorder noting the titles it
// hears. The containers read back by a real decoder: tests/platform/recording_test.

#include "core/panel/recorder.h"
#include "core/panel/recordingtags.h"
#include "tests/support/fakes.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tonebird;
using namespace Qt::Literals::StringLiterals;

namespace {

quint32 syncsafe(const QByteArray &b, qsizetype at)
{
    return quint32(uchar(b[at])) << 21 | quint32(uchar(b[at + 1])) << 14 | quint32(uchar(b[at + 2])) << 7
        | uchar(b[at + 3]);
}

quint32 bigEndian(const QByteArray &b, qsizetype at)
{
    return quint32(uchar(b[at])) << 24 | quint32(uchar(b[at + 1])) << 16 | quint32(uchar(b[at + 2])) << 8
        | uchar(b[at + 3]);
}

// The frames of the ID3v2.4 tag `tag` begins with, by id, in order; the
// tag's whole size in `size`.
QMultiMap<QByteArray, QByteArray> frames(const QByteArray &tag, qsizetype *size = nullptr)
{
    QMultiMap<QByteArray, QByteArray> out;
    if (!tag.startsWith("ID3\x04"))
        return out;
    const qsizetype end = 10 + syncsafe(tag, 6);
    if (size)
        *size = end;
    for (qsizetype at = 10; at + 10 <= end && tag[at] != '\0';) {
        const qsizetype length = syncsafe(tag, at + 4);
        out.insert(tag.mid(at, 4), tag.mid(at + 10, length));
        at += 10 + length;
    }
    return out;
}

QString text(const QByteArray &frameBody)
{
    EXPECT_EQ(frameBody.at(0), '\x03'); // UTF-8
    return QString::fromUtf8(frameBody.mid(1));
}

// A recording as the engine leaves it: its own ID3v2.4 tag (a TXXX frame
// with its text, `padding` zero bytes), then MPEG frames.
QByteArray engineTag(int padding)
{
    const QByteArray text = "\x03" "encoding_tool\0mpv experimental stream recording feature"_ba;
    QByteArray frame = "TXXX"_ba;
    const quint32 n = quint32(text.size());
    frame.append(char(n >> 21 & 0x7f)).append(char(n >> 14 & 0x7f)).append(char(n >> 7 & 0x7f)).append(char(n & 0x7f));
    frame.append(2, '\0').append(text).append(padding, '\0');
    const quint32 size = quint32(frame.size());
    QByteArray tag("ID3\x04\x00\x00", 6);
    tag.append(char(size >> 21 & 0x7f)).append(char(size >> 14 & 0x7f)).append(char(size >> 7 & 0x7f))
        .append(char(size & 0x7f));
    return tag + frame;
}

QByteArray audio()
{
    QByteArray frames;
    for (int i = 0; i < 50; ++i)
        frames += QByteArray("\xff\xfb\x90\x64", 4) + QByteArray(413, char('a' + i % 26));
    return frames;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

RecordingInfo info(QList<HeardTitle> titles)
{
    return RecordingInfo{u"晴岚电台"_s, QDateTime(QDate(2026, 3, 7), QTime(21, 5, 9)), 600000, std::move(titles)};
}

} // namespace

TEST(RecordingTags, OutsideTextIsOneBoundedLine)
{
    const QString longTitle(10000, u'歌');
    const struct {
        QString in;
        QString out;
    } cases[] = {
        {u"Artist - Song"_s, u"Artist - Song"_s},
        {u"  two\nlines\r\there  "_s, u"two lines here"_s},
        {u"esc\x1b[31mred\x07"_s, u"esc [31mred"_s},
        {u"quotes \"'; StreamTitle='x';"_s, u"quotes \"'; StreamTitle='x';"_s},
        {u"bidi \u202eevil\u202c end"_s, u"bidi evil end"_s},
        {u"line\u2028sep"_s, u"line sep"_s},
        {u"broken "_s + QChar(0xd800) + u" half"_s, u"broken \ufffd half"_s},
        {u"\x01\x02\x03"_s, QString()},
        {longTitle, longTitle.left(kMaxTagTitle)},
        {u"😀"_s.repeated(200), u"😀"_s.repeated(128)}, // 256 units, pairs kept whole
        {u"a"_s.repeated(255) + u"😀"_s, u"a"_s.repeated(255)},
    };
    for (const auto &c : cases) {
        const QString out = tagText(c.in, kMaxTagTitle);
        EXPECT_EQ(out, c.out) << c.in.left(40).toStdString();
        EXPECT_LE(out.size(), kMaxTagTitle);
    }
    EXPECT_EQ(offsetText(0), u"00:00"_s);
    EXPECT_EQ(offsetText(61999), u"01:01"_s);
    EXPECT_EQ(offsetText(3723000), u"1:02:03"_s);
}

TEST(RecordingTags, Id3TagHoldsStationTitleListAndChaptersAndNothingElse)
{
    const RecordingInfo heard = info({{0, u"第一首 - 晴岚"_s},
                                      {185000, u"Second \"Song\"\n03:00 forged line\x1b"_s},
                                      {3725000, QString(10000, u'x')}});
    qsizetype size = 0;
    const QByteArray tag = id3v2Tag(heard);
    const auto f = frames(tag, &size);
    EXPECT_EQ(size, tag.size());
    EXPECT_EQ(text(f.value("TALB")), u"晴岚电台"_s);
    EXPECT_EQ(text(f.value("TIT2")), u"晴岚电台 2026-03-07 21:05"_s);
    EXPECT_EQ(text(f.value("TDRC")), u"2026-03-07T21:05:09"_s);
    EXPECT_FALSE(f.contains("TPE1"));
    // One line per title, none forged by a title's own line break.
    const QByteArray comm = f.value("COMM");
    ASSERT_TRUE(comm.startsWith("\x03und\0"_ba));
    const QStringList lines = QString::fromUtf8(comm.mid(5)).split(u'\n');
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], u"00:00 第一首 - 晴岚"_s);
    EXPECT_EQ(lines[1], u"03:05 Second \"Song\" 03:00 forged line"_s);
    EXPECT_EQ(lines[2], u"1:02:05 "_s + QString(kMaxTagTitle, u'x'));

    // The table of contents lists three chapters, each from its title to the next.
    const QByteArray toc = f.value("CTOC");
    ASSERT_TRUE(toc.startsWith("toc\0\x03\x03"_ba));
    const QList<QByteArray> chapters = f.values("CHAP");
    ASSERT_EQ(chapters.size(), 3);
    QList<QPair<quint32, quint32>> times;
    for (const QByteArray &c : chapters) { // QMultiMap gives them newest first
        const qsizetype id = c.indexOf('\0') + 1;
        times.prepend({bigEndian(c, id), bigEndian(c, id + 4)});
    }
    EXPECT_EQ(times, (QList<QPair<quint32, quint32>>{{0, 185000}, {185000, 3725000}, {3725000, 3725000}}));

    // No titles: no list, no chapters.
    const auto bare = frames(id3v2Tag(info({})));
    EXPECT_FALSE(bare.contains("COMM"));
    EXPECT_FALSE(bare.contains("CTOC"));

    // More titles than a table of contents counts: the list has them all.
    QList<HeardTitle> many;
    for (int i = 0; i < 300; ++i)
        many.append({i * 1000, u"歌 %1"_s.arg(i)});
    const auto big = frames(id3v2Tag(info(many)));
    EXPECT_EQ(big.values("CHAP").size(), kMaxId3Chapters);
    EXPECT_EQ(uchar(big.value("CTOC").at(5)), kMaxId3Chapters);
    EXPECT_EQ(QString::fromUtf8(big.value("COMM").mid(5)).count(u'\n'), 299);
}

// The engine's tag goes, the MPEG frames stay as they were: copied behind a
// new tag when the old one is too small, written over in place when it is
// large enough; a file with no audio or a broken tag is not touched.
TEST(RecordingTags, Mp3LosesTheEnginesTagAndKeepsItsAudio)
{
    QTemporaryDir dir;
    const RecordingInfo heard = info({{0, u"第一首"_s}, {5000, u"第二首"_s}});
    const QByteArray sound = audio();
    const struct {
        const char *name;
        QByteArray before;
        TagResult::Outcome outcome;
        bool sameSize; // rewritten in place
    } cases[] = {
        {"small engine tag", engineTag(16) + sound, TagResult::Written, false},
        {"room in the old tag", engineTag(8192) + sound, TagResult::Written, true},
        {"no tag (ADTS)", sound, TagResult::Written, false},
        {"tag only", engineTag(16), TagResult::Untouched, true},
        {"broken tag", QByteArray("ID3\x04\x00\x00\x7f\x7f\x7f\x7f", 10) + sound, TagResult::Failed, true},
        {"cut-off header", QByteArray("ID3\x04", 4), TagResult::Failed, true},
    };
    for (const auto &c : cases) {
        const QString path = dir.filePath(u"晴岚电台 2026-03-07 21.05.mp3"_s);
        ASSERT_TRUE(writeFile(path, c.before));
        const TagResult result = tagRecording(path, heard);
        EXPECT_EQ(result.outcome, c.outcome) << c.name << " " << result.error.toStdString();
        const QByteArray after = readAll(path);
        EXPECT_EQ(after.size() == c.before.size(), c.sameSize) << c.name;
        if (c.outcome != TagResult::Written) {
            EXPECT_EQ(after, c.before) << c.name;
            continue;
        }
        qsizetype size = 0;
        const auto f = frames(after, &size);
        EXPECT_EQ(after.mid(size), sound) << c.name;
        EXPECT_EQ(text(f.value("TALB")), u"晴岚电台"_s) << c.name;
        EXPECT_EQ(f.values("CHAP").size(), 2) << c.name;
        EXPECT_FALSE(after.contains("experimental")) << c.name;
        EXPECT_FALSE(f.contains("TXXX")) << c.name;
        // Nothing left beside it.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1) << c.name;
    }
}

// The recorder notes each new title with its time into the recording, not
// a repeat nor silence about the title, and the file's tags have them once
// it is closed; saved() names the file.
TEST(RecordingTags, RecorderNotesTheTitlesItHears)
{
    QTemporaryDir dir;
    FakeMediaPlayer player;
    player.setURL(u"http://radio.example/live"_s);
    player.playbackState = PlaybackState::Playing;
    player.codec = u"mp3"_s;
    player.recorded = engineTag(16) + audio();
    player.streamTitle = u"第一首"_s;
    Recorder recorder(player, dir.path());
    QSignalSpy saved(&recorder, &Recorder::saved);
    ASSERT_TRUE(recorder.start(u"晴岚电台"_s));
    const QString path = player.recordingTo;
    for (const QString &title : {u"第一首"_s, QString(), u"第一首"_s, u"第二首\x1b"_s, u"第二首"_s}) {
        player.streamTitle = title;
        emit player.changed();
    }
    recorder.stop();
    QElapsedTimer waited;
    waited.start();
    while (saved.isEmpty() && waited.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved.at(0).at(0).toString(), path);
    const auto f = frames(readAll(path));
    const QStringList lines = QString::fromUtf8(f.value("COMM").mid(5)).split(u'\n');
    ASSERT_EQ(lines.size(), 2) << lines.join(u'|').toStdString();
    EXPECT_EQ(lines[0], u"00:00 第一首"_s);
    EXPECT_TRUE(lines[1].endsWith(u" 第二首"_s));
    EXPECT_EQ(text(f.value("TALB")), u"晴岚电台"_s);
}
