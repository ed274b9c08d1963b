// Recordings as files a user keeps: each container's tags read back by
// ffprobe (the station and the titles in, the engine's own text out, the
// audio unchanged); the real engine recording the test radio while its
// title changes; the notification that tells where the file went, with its
// action, against a notification server and a file manager of the test's
// own on a private session bus; and a disk that fills while it records.

#include "core/panel/recorder.h"
#include "core/panel/recordingtags.h"
#include "platform/player/mpvplayer.h"
#include "platform/player/recordingnotice.h"
#include "platform/player/songnotifier.h"
#include "tests/support/harness.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <unistd.h>

using namespace tonebird;
using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int kPlayTimeout = 20000;
const QString kEngineText = u"mpv 0.35.1 experimental stream recording feature (can generate broken files - please report bugs)"_s;
// Set in the child that runs on a small file system of its own.
constexpr char kSmallDisk[] = "TONEBIRD_TEST_SMALL_DISK";

struct Run {
    int code = -1;
    QByteArray out;
    QByteArray err;
};

Run run(const QString &program, const QStringList &args, int timeoutMs = 60000)
{
    QProcess p;
    p.start(program, args);
    Run r;
    if (!p.waitForStarted(10000))
        return r;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(5000);
        return r;
    }
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

QString ffmpeg() { return e2e::tool("TONEBIRD_FFMPEG", u"ffmpeg"_s); }
QString ffprobe()
{
    // Beside ffmpeg, wherever that is.
    const QFileInfo beside(QFileInfo(ffmpeg()).dir().filePath(u"ffprobe"_s));
    return beside.isExecutable() ? beside.filePath() : u"ffprobe"_s;
}

// What ffprobe reads of `path`: its format (tags with lower-case keys) and
// chapters; the whole answer in `raw`.
struct Probe {
    bool ok = false;
    QVariantMap tags;
    QStringList chapters; // their titles
    double duration = 0;
    QByteArray raw;
};

Probe probe(const QString &path)
{
    const Run r = run(ffprobe(), {u"-v"_s, u"error"_s, u"-show_format"_s, u"-show_chapters"_s, u"-show_streams"_s,
                                  u"-of"_s, u"json"_s, path});
    Probe p;
    p.raw = r.out + r.err;
    if (r.code != 0)
        return p;
    const QJsonObject root = QJsonDocument::fromJson(r.out).object();
    const QJsonObject format = root.value(u"format"_s).toObject();
    const QVariantMap tags = format.value(u"tags"_s).toObject().toVariantMap();
    for (auto it = tags.begin(); it != tags.end(); ++it)
        p.tags.insert(it.key().toLower(), it.value());
    // Ogg keeps its comment with the stream.
    for (const QJsonValue &stream : root.value(u"streams"_s).toArray()) {
        const QVariantMap streamTags = stream.toObject().value(u"tags"_s).toObject().toVariantMap();
        for (auto it = streamTags.begin(); it != streamTags.end(); ++it)
            if (!p.tags.contains(it.key().toLower()))
                p.tags.insert(it.key().toLower(), it.value());
    }
    for (const QJsonValue &chapter : root.value(u"chapters"_s).toArray())
        p.chapters << chapter.toObject().value(u"tags"_s).toObject().value(u"title"_s).toString();
    p.duration = format.value(u"duration"_s).toString().toDouble();
    p.ok = true;
    return p;
}

// The audio's packets, hashed: the same before and after means the tags
// changed nothing of the sound.
QByteArray audioHash(const QString &path)
{
    const Run r = run(ffmpeg(), {u"-v"_s, u"error"_s, u"-i"_s, path, u"-map"_s, u"0:a"_s, u"-c"_s, u"copy"_s,
                                 u"-f"_s, u"md5"_s, u"-"_s});
    return r.code == 0 ? r.out.trimmed() : QByteArray();
}

// The file decodes to its end without the decoder giving up.
bool decodes(const QString &path)
{
    return run(ffmpeg(), {u"-v"_s, u"error"_s, u"-i"_s, path, u"-f"_s, u"null"_s, u"-"_s}).code == 0;
}

QString statusOf(const MediaPlayer &player)
{
    return player.state() == PlaybackState::Playing ? u"playing"_s : u"other"_s;
}

// A notification server of the test's own: Notify is written down.
class FakeNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Call {
        QString summary;
        QString body;
        QStringList actions;
    };
    QList<Call> calls;

public slots:
    uint Notify(const QString &, uint, const QString &, const QString &summary, const QString &body,
                const QStringList &actions, const QVariantMap &, int)
    {
        calls.append({summary, body, actions});
        return 70 + uint(calls.size());
    }
};

// A file manager of the test's own: ShowItems is written down.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QList<QStringList> shown;

public slots:
    void ShowItems(const QStringList &uris, const QString &)
    {
        shown.append(uris);
    }
};

} // namespace

class RecordingTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void containersCarryTheStationAndTheTitles_data();
    void containersCarryTheStationAndTheTitles();
    void hostileTitlesStayOneLineEach();
    void cutOffFilesAreLeftAloneOrTaggedWhole_data();
    void cutOffFilesAreLeftAloneOrTaggedWhole();
    void engineRecordsTheStationAndTheTitlesItHears();
    void savedNotificationOpensTheFolder();
    void aDiskThatFillsStopsTheRecordingAndKeepsIt();

private:
    QProcess m_bus;
};

void RecordingTest::initTestCase()
{
    if (qEnvironmentVariableIsSet(kSmallDisk))
        return; // the child needs no bus
    // A private session bus, set before the first use of the session bus.
    m_bus.start(u"dbus-daemon"_s, {u"--session"_s, u"--nofork"_s, u"--print-address"_s});
    QVERIFY2(m_bus.waitForStarted(10000), "dbus-daemon is needed (scripts/install-deps.sh --tests)");
    QVERIFY(m_bus.waitForReadyRead(10000));
    const QByteArray address = m_bus.readLine().trimmed();
    QVERIFY(!address.isEmpty());
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
}

void RecordingTest::cleanupTestCase()
{
    if (m_bus.state() != QProcess::NotRunning) {
        m_bus.terminate();
        if (!m_bus.waitForFinished(5000))
            m_bus.kill();
        m_bus.waitForFinished(5000);
    }
}

void RecordingTest::containersCarryTheStationAndTheTitles_data()
{
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QStringList>("encoder"); // ffmpeg's output options
    QTest::addColumn<int>("chapters");        // how many ffprobe reads back
    QTest::addColumn<bool>("tagged");         // false: left as the engine wrote it

    QTest::newRow("mp3") << u"mp3"_s << QStringList{u"-c:a"_s, u"libmp3lame"_s, u"-b:a"_s, u"128k"_s, u"-f"_s, u"mp3"_s}
                         << 2 << true;
    // ADTS carries no tags of its own; an ID3v2 tag in front is read.
    QTest::newRow("aac") << u"aac"_s << QStringList{u"-c:a"_s, u"aac"_s, u"-f"_s, u"adts"_s} << 2 << true;
    QTest::newRow("ogg vorbis") << u"ogg"_s << QStringList{u"-c:a"_s, u"libvorbis"_s, u"-f"_s, u"ogg"_s} << 2 << true;
    QTest::newRow("ogg opus") << u"opus"_s << QStringList{u"-c:a"_s, u"libopus"_s, u"-f"_s, u"ogg"_s} << 2 << true;
    QTest::newRow("flac") << u"flac"_s << QStringList{u"-c:a"_s, u"flac"_s, u"-f"_s, u"flac"_s} << 2 << true;
    QTest::newRow("matroska") << u"mka"_s << QStringList{u"-c:a"_s, u"mp2"_s, u"-f"_s, u"matroska"_s} << 0 << false;
}

// A file as the engine leaves it (its text in the tags where the container
// has tags), tagged: ffprobe reads the station, the recording's title, the
// list of titles and the chapters, no engine text, and the same audio.
void RecordingTest::containersCarryTheStationAndTheTitles()
{
    QFETCH(QString, extension);
    QFETCH(QStringList, encoder);
    QFETCH(int, chapters);
    QFETCH(bool, tagged);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"晴岚电台 2026-03-07 21.05."_s + extension);
    QStringList args{u"-v"_s, u"error"_s, u"-f"_s, u"lavfi"_s, u"-i"_s, u"sine=frequency=440:duration=4"_s,
                     u"-ac"_s, u"2"_s, u"-ar"_s, u"48000"_s};
    args << encoder;
    if (tagged)
        args << u"-metadata"_s << u"encoding_tool="_s + kEngineText;
    args << path;
    const Run made = run(ffmpeg(), args);
    QVERIFY2(made.code == 0, made.err.constData());
    const QByteArray before = audioHash(path);
    QVERIFY(!before.isEmpty());
    const QByteArray bytesBefore = [&] { QFile f(path); f.open(QIODevice::ReadOnly); return f.readAll(); }();

    const RecordingInfo info{u"晴岚电台"_s, QDateTime(QDate(2026, 3, 7), QTime(21, 5)), 4000,
                             {{0, u"第一首 - 晴岚"_s}, {2000, u"Second \"Song\""_s}}};
    const TagResult result = tagRecording(path, info);
    QCOMPARE(result.outcome, tagged ? TagResult::Written : TagResult::Untouched);

    const Probe p = probe(path);
    QVERIFY2(p.ok, p.raw.constData());
    QVERIFY2(!p.raw.contains("experimental"), p.raw.constData());
    QCOMPARE(audioHash(path), before);
    QVERIFY(decodes(path));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    if (!tagged) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), bytesBefore);
        return;
    }
    QCOMPARE(p.tags.value(u"album"_s).toString(), u"晴岚电台"_s);
    QCOMPARE(p.tags.value(u"title"_s).toString(), u"晴岚电台 2026-03-07 21:05"_s);
    QVERIFY2(!p.tags.contains(u"encoding_tool"_s), p.raw.constData());
    QCOMPARE(p.tags.value(u"comment"_s).toString(), u"00:00 第一首 - 晴岚\n00:02 Second \"Song\""_s);
    QCOMPARE(p.chapters.size(), chapters);
    if (chapters)
        QCOMPARE(p.chapters, (QStringList{u"第一首 - 晴岚"_s, u"Second \"Song\""_s}));
}

// Titles a station sends are outside input: control characters, a forged
// line, broken UTF-16, a title of ten thousand characters. Each stays one
// bounded line of the list, and the file stays whole.
void RecordingTest::hostileTitlesStayOneLineEach()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"台 2026-03-07 21.05.mp3"_s);
    const Run made = run(ffmpeg(), {u"-v"_s, u"error"_s, u"-f"_s, u"lavfi"_s, u"-i"_s, u"sine=duration=3"_s,
                                    u"-c:a"_s, u"libmp3lame"_s, u"-f"_s, u"mp3"_s, path});
    QVERIFY2(made.code == 0, made.err.constData());
    const QList<HeardTitle> titles{
        {0, u"a\nb\r\n00:01 forged\x1b[2J"_s},
        {1000, u"\x01\x7f"_s + QChar(0xdc00) + u"x"_s},
        {2000, QString(10000, u'長')},
        {2500, u"'; StreamTitle='quoted\"'"_s},
    };
    QCOMPARE(tagRecording(path, RecordingInfo{u"台\n\x1b"_s, QDateTime::currentDateTime(), 3000, titles}).outcome,
             TagResult::Written);
    const Probe p = probe(path);
    QVERIFY2(p.ok, p.raw.constData());
    QCOMPARE(p.tags.value(u"album"_s).toString(), u"台"_s);
    const QStringList lines = p.tags.value(u"comment"_s).toString().split(u'\n');
    QCOMPARE(lines.size(), titles.size());
    QCOMPARE(lines[0], u"00:00 a b 00:01 forged [2J"_s);
    QCOMPARE(lines[1], u"00:01 \ufffdx"_s);
    QCOMPARE(lines[2], u"00:02 "_s + QString(kMaxTagTitle, u'長'));
    QCOMPARE(lines[3], u"00:02 '; StreamTitle='quoted\"'"_s);
    // A chapter's title is cut shorter, between whole characters.
    QCOMPARE(p.chapters.size(), titles.size());
    QCOMPARE(p.chapters[2], QString(42, u'長'));
    QVERIFY(decodes(path));
}

void RecordingTest::cutOffFilesAreLeftAloneOrTaggedWhole_data()
{
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QStringList>("encoder");
    QTest::addColumn<qint64>("keep");      // bytes kept of the file; negative: all but that many
    QTest::addColumn<bool>("tagged");      // false: left byte for byte as it was

    const QStringList vorbis{u"-c:a"_s, u"libvorbis"_s, u"-f"_s, u"ogg"_s};
    const QStringList opus{u"-c:a"_s, u"libopus"_s, u"-f"_s, u"ogg"_s};
    const QStringList flac{u"-c:a"_s, u"flac"_s, u"-f"_s, u"flac"_s};
    const QStringList mp3{u"-c:a"_s, u"libmp3lame"_s, u"-f"_s, u"mp3"_s};
    // Cut inside the headers: nothing to tag, nothing changed.
    QTest::newRow("ogg vorbis, first page") << u"ogg"_s << vorbis << qint64(40) << false;
    QTest::newRow("ogg vorbis, comment page") << u"ogg"_s << vorbis << qint64(200) << false;
    QTest::newRow("ogg opus, comment page") << u"opus"_s << opus << qint64(60) << false;
    QTest::newRow("flac, stream information") << u"flac"_s << flac << qint64(20) << false;
    QTest::newRow("mp3, inside its tag") << u"mp3"_s << mp3 << qint64(30) << false;
    // Cut inside the audio (the disk filled): tagged, the cut page kept.
    QTest::newRow("ogg vorbis, audio") << u"ogg"_s << vorbis << qint64(-3000) << true;
    QTest::newRow("ogg opus, audio") << u"opus"_s << opus << qint64(-3000) << true;
    QTest::newRow("flac, audio") << u"flac"_s << flac << qint64(-3000) << true;
    QTest::newRow("mp3, audio") << u"mp3"_s << mp3 << qint64(-300) << true;
}

// A file cut off anywhere (the engine stopped, the disk filled, a crash):
// never made worse. Cut inside its headers it is left as it is; cut inside
// its audio it is tagged and decodes as far as it goes.
void RecordingTest::cutOffFilesAreLeftAloneOrTaggedWhole()
{
    QFETCH(QString, extension);
    QFETCH(QStringList, encoder);
    QFETCH(qint64, keep);
    QFETCH(bool, tagged);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"台 2026-03-07 21.05."_s + extension);
    QStringList args{u"-v"_s, u"error"_s, u"-f"_s, u"lavfi"_s, u"-i"_s, u"sine=duration=3"_s, u"-ac"_s, u"2"_s};
    args << encoder << u"-metadata"_s << u"encoding_tool="_s + kEngineText << path;
    const Run made = run(ffmpeg(), args);
    QVERIFY2(made.code == 0, made.err.constData());
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.resize(keep >= 0 ? keep : f.size() + keep));
    }
    const QByteArray before = [&] { QFile f(path); f.open(QIODevice::ReadOnly); return f.readAll(); }();
    const TagResult result = tagRecording(path, RecordingInfo{u"台"_s, QDateTime::currentDateTime(), 3000,
                                                              {{0, u"第一首"_s}}});
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray after = f.readAll();
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    if (!tagged) {
        QVERIFY2(result.outcome != TagResult::Written, qPrintable(result.error));
        QCOMPARE(after, before);
        return;
    }
    QCOMPARE(result.outcome, TagResult::Written);
    QVERIFY(!after.contains("experimental"));
    const Probe p = probe(path);
    QVERIFY2(p.ok, p.raw.constData());
    QCOMPARE(p.tags.value(u"album"_s).toString(), u"台"_s);
    QVERIFY(p.duration > 1);
}

// The real engine records the test radio while its title changes: the
// file has the station and the titles, not the engine's text, and plays.
void RecordingTest::engineRecordsTheStationAndTheTitlesItHears()
{
    const QString first = u"第一首 - 晴岚"_s;
    const QString second = u"Second \"Song\" \x1b[31m"_s;
    e2e::TestRadio radio;
    QVERIFY(radio.start({u"--icy-title"_s, first, u"--icy-next-title"_s, second, u"--icy-title-every"_s, u"4"_s}));
    MpvPlayer player;
    player.setURL(radio.url(u"/icy.mp3"_s));
    player.play();
    QTRY_COMPARE_WITH_TIMEOUT(statusOf(player), u"playing"_s, kPlayTimeout);
    QTemporaryDir dir;
    Recorder recorder(player, dir.filePath(u"Tonebird"_s));
    QSignalSpy saved(&recorder, &Recorder::saved);
    QVERIFY(recorder.start(u"晴岚电台"_s));
    const QString path = recorder.path();
    QVERIFY(path.endsWith(u".mp3"_s));
    // Both titles come, then the first again.
    QStringList seen;
    QTRY_VERIFY_WITH_TIMEOUT(([&] {
        const QString now = player.nowPlaying();
        if (!now.isEmpty() && (seen.isEmpty() || seen.last() != now))
            seen << now;
        return seen.size() >= 3;
    }()), 30000);
    recorder.stop();
    QVERIFY(saved.wait(20000));
    QCOMPARE(saved.at(0).at(0).toString(), path);
    QCOMPARE(statusOf(player), u"playing"_s);

    const Probe p = probe(path);
    QVERIFY2(p.ok, p.raw.constData());
    QVERIFY2(!p.raw.contains("experimental"), p.raw.constData());
    QCOMPARE(p.tags.value(u"album"_s).toString(), u"晴岚电台"_s);
    const QStringList lines = p.tags.value(u"comment"_s).toString().split(u'\n');
    QVERIFY2(lines.size() >= 3, qPrintable(lines.join(u'|')));
    QVERIFY2(lines[0].startsWith(u"00:00 "_s), qPrintable(lines.join(u'|')));
    QVERIFY2(lines.filter(u" "_s + first).size() >= 2, qPrintable(lines.join(u'|')));
    QVERIFY2(lines.filter(u" Second \"Song\" [31m"_s).size() >= 1, qPrintable(lines.join(u'|')));
    QCOMPARE(p.chapters.size(), lines.size());
    QVERIFY(p.duration > 2);
    QVERIFY(decodes(path));
}

// "录音已保存" with the path (as text) and 打开文件夹; the action shows the file
// in the file manager. Only the notification server's own signal counts,
// only for a notification of ours.
void RecordingTest::savedNotificationOpensTheFolder()
{
    QDBusConnection server = QDBusConnection::connectToBus(QDBusConnection::SessionBus, u"server"_s);
    QVERIFY(server.isConnected());
    FakeNotifications notifications;
    FakeFileManager files;
    QVERIFY(server.registerObject(QString::fromLatin1(SongNotifier::kPath), &notifications,
                                  QDBusConnection::ExportAllSlots));
    QVERIFY(server.registerService(QString::fromLatin1(SongNotifier::kService)));
    QVERIFY(server.registerObject(QString::fromLatin1(RecordingNotice::kFileManagerPath), &files,
                                  QDBusConnection::ExportAllSlots));
    QVERIFY(server.registerService(QString::fromLatin1(RecordingNotice::kFileManager)));

    const QString path = u"/home/u/Music/Tonebird/R&B <台> 2026-03-07 21.05.mp3"_s;
    RecordingNotice notice;
    QSignalSpy answered(&notice, &RecordingNotice::answered);
    QSignalSpy shown(&notice, &RecordingNotice::folderShown);
    QVERIFY(notice.tell(path));
    QVERIFY(answered.wait(10000));
    QCOMPARE(notifications.calls.size(), 1);
    QCOMPARE(notifications.calls[0].summary, u"录音已保存"_s);
    QCOMPARE(notifications.calls[0].body, path.toHtmlEscaped());
    QVERIFY(notifications.calls[0].actions.contains(u"open-folder"_s));
    QVERIFY(notifications.calls[0].actions.contains(u"打开文件夹"_s));
    const uint id = answered.at(0).at(0).toUInt();

    const auto invoke = [](QDBusConnection &from, uint which, const QString &action) {
        QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(SongNotifier::kPath),
                                                         QString::fromLatin1(SongNotifier::kService),
                                                         u"ActionInvoked"_s);
        signal << which << action;
        return from.send(signal);
    };
    // Another client on the bus, and the server about a notification not ours.
    QDBusConnection intruder = QDBusConnection::connectToBus(QDBusConnection::SessionBus, u"intruder"_s);
    QVERIFY(invoke(intruder, id, u"open-folder"_s));
    QVERIFY(invoke(server, id + 100, u"open-folder"_s));
    QVERIFY(invoke(server, id, u"something-else"_s));
    QTest::qWait(1000);
    QCOMPARE(shown.size(), 0);
    QVERIFY(files.shown.isEmpty());

    QVERIFY(invoke(server, id, u"open-folder"_s));
    QTRY_COMPARE_WITH_TIMEOUT(shown.size(), 1, 10000);
    QCOMPARE(shown.at(0).at(1).toString(), u"file manager"_s);
    QCOMPARE(files.shown, (QList<QStringList>{{QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)}}));

    // No notification server: nothing is sent; the caller says it otherwise.
    server.unregisterService(QString::fromLatin1(SongNotifier::kService));
    QVERIFY(!notice.tell(path));
    QCOMPARE(notifications.calls.size(), 1);

    QDBusConnection::disconnectFromBus(u"intruder"_s);
    server.unregisterService(QString::fromLatin1(RecordingNotice::kFileManager));
    QDBusConnection::disconnectFromBus(u"server"_s);
}

// A disk that fills while it records: the recording stops with 磁盘已满,
// playback goes on, and the file keeps what was written, readable, with the
// station in its tags (written where the engine's tag was: there is no room
// for a copy). Runs on a small tmpfs in a mount namespace of its own: this
// same function, run again by unshare.
void RecordingTest::aDiskThatFillsStopsTheRecordingAndKeepsIt()
{
    const QString small = qEnvironmentVariable(kSmallDisk);
    if (small.isEmpty()) {
        // The namespace: as root a mount namespace; else a user namespace
        // too, where we may mount.
        const QStringList unshare = ::geteuid() == 0 ? QStringList{u"-m"_s} : QStringList{u"-rm"_s};
        const Run probeNs = run(u"unshare"_s, unshare + QStringList{u"true"_s});
        if (probeNs.code != 0)
            QSKIP(qPrintable(u"no mount namespace may be made here (unshare: "_s
                             + QString::fromLocal8Bit(probeNs.err).trimmed() + u")"_s));
        QTemporaryDir mountPoint;
        QProcess child;
        child.setProcessChannelMode(QProcess::MergedChannels);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kSmallDisk), mountPoint.path());
        env.remove(u"DBUS_SESSION_BUS_ADDRESS"_s);
        child.setProcessEnvironment(env);
        child.start(u"unshare"_s, unshare + QStringList{
            u"sh"_s, u"-c"_s, u"mount -t tmpfs -o size=6m tonebird-test \"$1\" && shift && exec \"$@\""_s, u"sh"_s,
            mountPoint.path(), QCoreApplication::applicationFilePath(), u"aDiskThatFillsStopsTheRecordingAndKeepsIt"_s});
        QVERIFY(child.waitForStarted(10000));
        if (!child.waitForFinished(120000)) {
            child.kill();
            child.waitForFinished(5000);
            QFAIL("the run on a small disk did not end");
        }
        const QByteArray out = child.readAll();
        if (out.contains("SKIP   :") && out.contains("mount"))
            QSKIP(out.constData());
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, out.constData());
        QVERIFY2(out.contains("PASS   : RecordingTest::aDiskThatFillsStopsTheRecordingAndKeepsIt"), out.constData());
        return;
    }

    // Here on the small disk.
    e2e::TestRadio radio;
    QVERIFY(radio.start({u"--icy-title"_s, u"第一首"_s}));
    MpvPlayer player;
    player.setURL(radio.url(u"/icy.mp3"_s));
    player.play();
    QTRY_COMPARE_WITH_TIMEOUT(statusOf(player), u"playing"_s, kPlayTimeout);
    Recorder recorder(player, QDir(small).filePath(u"Tonebird"_s));
    QSignalSpy failed(&recorder, &Recorder::failed);
    QSignalSpy saved(&recorder, &Recorder::saved);
    QVERIFY(recorder.start(u"晴岚电台"_s));
    const QString path = recorder.path();
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(path).size() >= 32000, 20000);

    // Something else fills the disk to the last byte.
    QFile filler(QDir(small).filePath(u"filler"_s));
    QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    const QByteArray chunk(4096, 'f');
    while (filler.write(chunk) == chunk.size()) {
    }
    filler.close();

    QVERIFY(failed.wait(20000));
    QVERIFY2(failed.at(0).at(0).toString().startsWith(u"磁盘已满，录音已停止。"_s),
             qPrintable(failed.at(0).at(0).toString()));
    QVERIFY(failed.at(0).at(0).toString().contains(path));
    QVERIFY(!recorder.recording());
    QVERIFY(saved.wait(20000));
    QCOMPARE(saved.at(0).at(0).toString(), path);
    QCOMPARE(statusOf(player), u"playing"_s);

    const Probe p = probe(path);
    QVERIFY2(p.ok, p.raw.constData());
    QVERIFY2(!p.raw.contains("experimental"), p.raw.constData());
    QCOMPARE(p.tags.value(u"album"_s).toString(), u"晴岚电台"_s);
    QVERIFY(p.duration > 1);
    QVERIFY(decodes(path));
    // No copy left beside it.
    QCOMPARE(QDir(QFileInfo(path).path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    // Playback went on.
    QTest::qWait(1000);
    QCOMPARE(statusOf(player), u"playing"_s);
}

QTEST_GUILESS_MAIN(RecordingTest)
#include "recording_test.moc"
