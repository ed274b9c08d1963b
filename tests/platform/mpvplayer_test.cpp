// The libmpv player against a local test radio server (tests/support/stream_server.py).

#include "core/bridge/addresspolicy.h"
#include "core/bridge/playbackwords.h"
#include "platform/player/mpvplayer.h"
#include "platform/player/recordingpipe.h"
#include "tests/support/harness.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStringEncoder>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

// Generous bounds for states the player must reach; never a measure of speed.
constexpr int kPlayTimeout = 20000;
// The player's network timeout is 10 s; a stalled server fails after that.
constexpr int kStallTimeout = 45000;



// The player's state as the panel words it.
QString statusOf(const tonebird::MediaPlayer &player)
{
    return tonebird::statusText(player.state(), player.bufferingPercent());
}
QString positionOf(const tonebird::MediaPlayer &player)
{
    return tonebird::positionText(player.position());
}

// Every distinct status the player announced through changed(), in order.
class StatusLog {
public:
    explicit StatusLog(tonebird::MediaPlayer &player)
    {
        QObject::connect(&player, &tonebird::MediaPlayer::changed, &context, [this, &player] {
            const QString status = statusOf(player);
            if (seen.isEmpty() || seen.last() != status)
                seen.append(status);
        });
    }

    void clear() { seen.clear(); }
    bool saw(const QString &status) const { return seen.contains(status); }
    // True when `later` was announced at some point after `earlier`.
    bool sawAfter(const QString &earlier, const QString &later) const
    {
        const qsizetype first = seen.indexOf(earlier);
        return first >= 0 && seen.indexOf(later, first + 1) > first;
    }
    QString text() const { return seen.join(u" → "_s); }

private:
    QObject context;
    QStringList seen;
};

int seconds(const QString &position)
{
    static const QRegularExpression format(u"^(\\d{2,}):([0-5]\\d)$"_s);
    const auto match = format.match(position);
    return match.hasMatch() ? match.captured(1).toInt() * 60 + match.captured(2).toInt() : -1;
}

const QString kConnecting = u"连接中"_s;
const QString kPlaying = u"播放中"_s;
const QString kReconnecting = u"重连中"_s;
const QString kStopped = u"已停止"_s;
const QString kFailed = u"播放失败"_s;

} // namespace

namespace tonebird {

class MpvPlayerTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void nothingHappensWithoutAnAddress();
    void liveStreamPlaysStopsAndPlaysAgain();
    void evenLoudnessSwitchesWhileTheStationPlaysOn();
    void volumeIsClampedAndKeptAcrossLoads_data();
    void volumeIsClampedAndKeptAcrossLoads();
    void unplayableAddressFails_data();
    void unplayableAddressFails();
    void failuresNameTheirCause_data();
    void failuresNameTheirCause();
    void noSoundDeviceIsSaid_data();
    void noSoundDeviceIsSaid();
    void addressesThatAreNotStationsOpenNothing_data();
    void addressesThatAreNotStationsOpenNothing();
    void stationPlaylistsReachOnlyTheNetwork_data();
    void stationPlaylistsReachOnlyTheNetwork();
    void hostileStationsEndInFailure_data();
    void hostileStationsEndInFailure();
    void referencesAreFollowedOnlyOverTheWeb_data();
    void referencesAreFollowedOnlyOverTheWeb();
    void streamTitleBytesAreDecoded_data();
    void streamTitleBytesAreDecoded();
    void droppedLiveStreamReconnects();
    void lostSoundServerIsReconnected();
    void stopCancelsPendingReconnect();
    void stalledStreamShowsBuffering();
    void tricklingStreamIsReconnected();
    void stationThatKeepsDyingFails();
    void floodOfPlaysEndsPlayingTheNewest_data();
    void floodOfPlaysEndsPlayingTheNewest();
    void finishedFileIsNotReconnected();
    void replacedStationIsForgotten_data();
    void replacedStationIsForgotten();
    void destroyingWhileConnectingReleasesTheConnection();
    void streamTitleIsReadInEitherEncoding_data();
    void streamTitleIsReadInEitherEncoding();
    void stationPlayedAllDayKeepsItsBufferBounded();

    void liveHlsStationPlays();
    void hlsStationThatCannotPlayFails_data();
    void hlsStationThatCannotPlayFails();
    void stalledHlsStationReconnects();
    void recordingReachesTheFileWhileItRecords();
    void recordingPipePassesBytesOnAtOnceAndTellsAFailedWrite();

private:
    enum Moment { WhileConnecting, WhilePlaying, AfterUnhandledFailure };

    static QString property(const MpvPlayer &player, const char *name) { return player.engineProperty(name); }
    // Plays url and waits until the player says it plays.
    static bool playUntilPlaying(MediaPlayer &player, const QString &url);

    std::unique_ptr<e2e::TestRadio> server;
    std::unique_ptr<MpvPlayer> player;
};


void MpvPlayerTest::init()
{
    server = std::make_unique<e2e::TestRadio>();
    QVERIFY2(server->start(), "the test stream server did not start");
    player = std::make_unique<MpvPlayer>();
}

void MpvPlayerTest::cleanup()
{
    player.reset();
    server.reset();
}

bool MpvPlayerTest::playUntilPlaying(MediaPlayer &media, const QString &url)
{
    media.setURL(url);
    media.play();
    return QTest::qWaitFor([&] { return statusOf(media) == kPlaying; }, kPlayTimeout);
}

void MpvPlayerTest::nothingHappensWithoutAnAddress()
{
    StatusLog log(*player);
    player->play();
    player->stop();
    QCOMPARE(player->URL(), QString());
    QCOMPARE(statusOf(*player), QString());
    QCOMPARE(positionOf(*player), QString());

    // An address alone does not start anything either.
    player->setURL(server->url(u"/live.mp3"_s));
    QCOMPARE(player->URL(), server->url(u"/live.mp3"_s));
    QTest::qWait(300);
    QCOMPARE(statusOf(*player), QString());
    QCOMPARE(server->opened(u"/live.mp3"_s), 0);
    QVERIFY2(log.text().isEmpty(), qPrintable(log.text()));
}

void MpvPlayerTest::liveStreamPlaysStopsAndPlaysAgain()
{
    const QString url = server->url(u"/live.mp3"_s);
    StatusLog log(*player);
    player->setURL(url);
    player->play();
    QCOMPARE(statusOf(*player), kConnecting);
    QTRY_COMPARE_WITH_TIMEOUT(statusOf(*player), kPlaying, kPlayTimeout);
    QCOMPARE(server->opened(u"/live.mp3"_s), 1);
    QTRY_VERIFY_WITH_TIMEOUT(seconds(positionOf(*player)) >= 2, kPlayTimeout);

    // No sound card on the build machines: the null output must have taken over.
    const QString output = property(*player, "current-ao");
    QVERIFY2(!output.isEmpty(), "no audio output opened");
    if (!QFileInfo::exists(u"/dev/snd"_s))
        QCOMPARE(output, u"null"_s);
    QCOMPARE(property(*player, "vid"), u"no"_s);

    player->stop();
    QCOMPARE(statusOf(*player), kStopped);
    QCOMPARE(positionOf(*player), QString());
    QCOMPARE(player->URL(), url);
    QTRY_COMPARE_WITH_TIMEOUT(server->closed(u"/live.mp3"_s), 1, kPlayTimeout);
    QCOMPARE(statusOf(*player), kStopped);
    QCOMPARE(positionOf(*player), QString());

    // Play again without a new address.
    player->play();
    QTRY_COMPARE_WITH_TIMEOUT(statusOf(*player), kPlaying, kPlayTimeout);
    QCOMPARE(server->opened(u"/live.mp3"_s), 2);
    QTRY_VERIFY_WITH_TIMEOUT(seconds(positionOf(*player)) >= 1, kPlayTimeout);
    QVERIFY2(log.sawAfter(kStopped, kPlaying), qPrintable(log.text()));
    QVERIFY2(!log.saw(kFailed) && !log.saw(kReconnecting), qPrintable(log.text()));
}

// The normaliser goes in and out of the running filter chain: the station
// is not opened again and its sound goes on.
void MpvPlayerTest::evenLoudnessSwitchesWhileTheStationPlaysOn()
{
    QVERIFY(playUntilPlaying(*player, server->url(u"/live.mp3"_s)));
    QTRY_VERIFY_WITH_TIMEOUT(seconds(positionOf(*player)) >= 1, kPlayTimeout);
    StatusLog log(*player);
    for (const bool on : {true, false, true}) {
        const int before = seconds(positionOf(*player));
        player->setEvenLoudness(on);
        QTRY_COMPARE_WITH_TIMEOUT(property(*player, "af").contains(u"dynaudnorm"_s), on, kPlayTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(seconds(positionOf(*player)) >= before + 2, kPlayTimeout);
        QCOMPARE(statusOf(*player), kPlaying);
    }
    QCOMPARE(server->opened(u"/live.mp3"_s), 1);
    QVERIFY2(!log.text().contains(kConnecting), qPrintable(log.text()));
}

void MpvPlayerTest::volumeIsClampedAndKeptAcrossLoads_data()
{
    QTest::addColumn<int>("requested");
    QTest::addColumn<int>("expected");
    QTest::newRow("in range") << 30 << 30;
    QTest::newRow("above 100") << 130 << 100;
    QTest::newRow("below 0") << -5 << 0;
}

void MpvPlayerTest::volumeIsClampedAndKeptAcrossLoads()
{
    QFETCH(int, requested);
    QFETCH(int, expected);

    player->setVolume(requested); // before anything plays
    QCOMPARE(player->volume(), expected);
    QVERIFY2(playUntilPlaying(*player, server->url(u"/live.mp3"_s)), qPrintable(statusOf(*player)));
    QTRY_COMPARE_WITH_TIMEOUT(property(*player, "volume").toDouble(), double(expected), kPlayTimeout);

    // Another station: the volume stays.
    player->stop();
    QVERIFY2(playUntilPlaying(*player, server->url(u"/drop.mp3"_s)), qPrintable(statusOf(*player)));
    QCOMPARE(property(*player, "volume").toDouble(), double(expected));
    QCOMPARE(player->volume(), expected);
}

void MpvPlayerTest::unplayableAddressFails_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("path"); // what the server sees once; "" when no server is involved
    const int port = e2e::refusedPort();
    QVERIFY(port > 0);
    QTest::newRow("connection refused") << u"http://127.0.0.1:%1/live.mp3"_s.arg(port) << QString();
    QTest::newRow("not found") << u"/404"_s << u"/404"_s;
    QTest::newRow("web page") << u"/html"_s << u"/html"_s;
    QTest::newRow("empty answer") << u"/empty"_s << u"/empty"_s;
    QTest::newRow("server never sends data") << u"/stall"_s << u"/stall"_s;
}

void MpvPlayerTest::unplayableAddressFails()
{
    QFETCH(QString, url);
    QFETCH(QString, path);
    if (url.startsWith(u'/'))
        url = server->url(url);

    StatusLog log(*player);
    player->setURL(url);
    player->play();
    QCOMPARE(statusOf(*player), kConnecting);
    if (!path.isEmpty())
        QTRY_COMPARE_WITH_TIMEOUT(server->opened(path), 1, kPlayTimeout);

    if (path == u"/stall"_s) {
        // A server that holds the line does not hold the event loop.
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, &ticker, [&ticks] { ++ticks; });
        ticker.start(20);
        QTRY_VERIFY_WITH_TIMEOUT(ticks >= 25, kPlayTimeout);
        QCOMPARE(statusOf(*player), kConnecting);
    }

    QTRY_COMPARE_WITH_TIMEOUT(statusOf(*player), kFailed, kStallTimeout);
    QCOMPARE(positionOf(*player), QString());
    QVERIFY2(!log.saw(kPlaying) && !log.saw(kReconnecting), qPrintable(log.text()));
    QCOMPARE(player->URL(), url);

    // A station that never played is not tried again.
    if (!path.isEmpty()) {
        QTest::qWait(1500);
        QCOMPARE(server->opened(path), 1);
        QCOMPARE(statusOf(*player), kFailed);
    }
}

// Sets environment variables for as long as it lives (a null value unsets).
class ScopedEnvironment {
public:
    void set(const char *name, const QByteArray &value)
    {
        m_saved.append({name, qgetenv(name)});
        value.isNull() ? qunsetenv(name) : qputenv(name, value);
    }
    ~ScopedEnvironment()
    {
        for (auto it = m_saved.crbegin(); it != m_saved.crend(); ++it)
            it->second.isNull() ? qunsetenv(it->first) : qputenv(it->first, it->second);
    }

private:
    QList<std::pair<const char *, QByteArray>> m_saved;
};

// Writes `seconds` of a picture without sound as `path` (the format follows
// the extension).
bool makeSilentVideo(const QString &path)
{
    QProcess encoder;
    encoder.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    encoder.start(e2e::tool("TONEBIRD_FFMPEG", u"ffmpeg"_s),
                  {u"-hide_banner"_s, u"-loglevel"_s, u"error"_s, u"-y"_s, u"-f"_s, u"lavfi"_s, u"-i"_s,
                   u"color=c=black:s=64x64:d=3"_s, u"-an"_s, path});
    return encoder.waitForFinished(60000) && encoder.exitCode() == 0;
}

// Each failure says its cause, as the player names it and in the label's
// words: the cause of the last attempt, after the tune-in limit too.
void MpvPlayerTest::failuresNameTheirCause_data()
{
    QTest::addColumn<QString>("url"); // "/..." on the test radio, "files:NAME" a made file served
    QTest::addColumn<FailureCause>("cause");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("detail"); // in the detail (and the tooltip)

    const int port = e2e::refusedPort();
    QVERIFY(port > 0);
    // .invalid never resolves, and needs no network to say so.
    QTest::newRow("address not found") << u"http://nosuch.invalid/live.mp3"_s << FailureCause::AddressNotFound
                                       << u"无此地址"_s << u"nosuch.invalid"_s;
    QTest::newRow("connection refused") << u"http://127.0.0.1:%1/live.mp3"_s.arg(port) << FailureCause::Refused
                                        << u"连接被拒"_s << u"Connection refused"_s;
    QTest::newRow("HTTP 404") << u"/404"_s << FailureCause::HttpError << u"错误 404"_s << u"HTTP 404"_s;
    QTest::newRow("no sound in time") << u"/stall"_s << FailureCause::TimedOut << u"连接超时"_s << u"no sound"_s;
    // The engine's network timeout comes before the tune-in limit: no data.
    QTest::newRow("no data in time") << u"/stall?limit=30"_s << FailureCause::TimedOut << u"连接超时"_s
                                     << u"no data"_s;
    QTest::newRow("empty answer") << u"/empty"_s << FailureCause::NoAudio << u"没有音频"_s << QString();
    QTest::newRow("no audio track") << u"files:picture.mkv"_s << FailureCause::NoAudio << u"没有音频"_s << QString();
    QTest::newRow("web page") << u"/html"_s << FailureCause::NoAudio << u"没有音频"_s << QString();
}

void MpvPlayerTest::failuresNameTheirCause()
{
    QFETCH(QString, url);
    QFETCH(FailureCause, cause);
    QFETCH(QString, label);
    QFETCH(QString, detail);

    QTemporaryDir dir;
    e2e::TestRadio files;
    if (url.startsWith(u"files:"_s)) {
        const QString name = url.mid(6);
        QVERIFY2(makeSilentVideo(dir.filePath(name)), "ffmpeg did not write the file");
        QVERIFY(files.start({u"--files"_s, dir.path()}));
        url = files.url(u"/files/"_s + name);
    } else if (url.startsWith(u'/')) {
        url = server->url(url);
    }

    player->setTuneInLimit(std::chrono::seconds(url.endsWith(u"?limit=30"_s) ? 30 : 3));
    StatusLog log(*player);
    QCOMPARE(player->failureCause(), FailureCause::None);
    player->setURL(url);
    player->play();
    QTRY_COMPARE_WITH_TIMEOUT(player->state(), PlaybackState::Failed, kStallTimeout);
    QVERIFY2(!log.saw(kPlaying), qPrintable(log.text()));
    QCOMPARE(player->failureCause(), cause);
    QVERIFY2(player->failureDetail().contains(detail), qPrintable(player->failureDetail()));
    QCOMPARE(statusText(player->state(), 0, player->failureCause(), player->failureDetail()), label);
    const QString tip = statusToolTip(player->state(), player->failureCause(), url, player->failureDetail());
    QVERIFY2(tip.startsWith(u"播放失败"_s) && tip.contains(url), qPrintable(tip));

    // A new attempt forgets the cause until it fails again.
    player->play();
    QCOMPARE(player->failureCause(), FailureCause::None);
    QTRY_COMPARE_WITH_TIMEOUT(player->state(), PlaybackState::Failed, kStallTimeout);
    QCOMPARE(player->failureCause(), cause);
}

// With no sound device the engine plays to its silent output: that is said,
// not "播放中", unless silence was asked for.
void MpvPlayerTest::noSoundDeviceIsSaid_data()
{
    QTest::addColumn<QByteArray>("chosen"); // TONEBIRD_AUDIO_OUTPUT
    QTest::addColumn<FailureCause>("cause");
    QTest::addColumn<QString>("label");
    QTest::newRow("no device") << QByteArray() << FailureCause::NoSoundDevice << u"没有声音设备"_s;
    QTest::newRow("silence chosen") << QByteArray("null") << FailureCause::None << kPlaying;
}

void MpvPlayerTest::noSoundDeviceIsSaid()
{
    QFETCH(QByteArray, chosen);
    QFETCH(FailureCause, cause);
    QFETCH(QString, label);

    // A sound server that is not there and no ALSA device at all (an empty
    // configuration has no default device), whatever this machine has.
    QTemporaryDir dir;
    QFile empty(dir.filePath(u"alsa.conf"_s));
    QVERIFY(empty.open(QIODevice::WriteOnly));
    empty.close();
    ScopedEnvironment env;
    env.set("TONEBIRD_AUDIO_OUTPUT", chosen);
    env.set("PULSE_SERVER", "unix:" + QFile::encodeName(dir.filePath(u"gone"_s)));
    env.set("PIPEWIRE_REMOTE", QByteArray());
    env.set("ALSA_CONFIG_PATH", QFile::encodeName(empty.fileName()));
    player = std::make_unique<MpvPlayer>();

    StatusLog log(*player);
    player->setURL(server->url(u"/live.mp3"_s));
    player->play();
    QTRY_COMPARE_WITH_TIMEOUT(player->state(), PlaybackState::Playing, kPlayTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(player->failureCause(), cause, kPlayTimeout);
    QCOMPARE(property(*player, "current-ao"), u"null"_s);
    QCOMPARE(statusText(player->state(), 0, player->failureCause(), player->failureDetail()), label);
    const QString tip = statusToolTip(player->state(), player->failureCause(), player->URL(),
                                      player->failureDetail());
    QCOMPARE(tip.isEmpty(), cause == FailureCause::None);
    // It plays on: stopping and playing again say the same.
    player->stop();
    QCOMPARE(player->failureCause(), FailureCause::None);
    QVERIFY2(playUntilPlaying(*player, server->url(u"/live.mp3"_s)), qPrintable(log.text()));
    QTRY_COMPARE_WITH_TIMEOUT(player->failureCause(), cause, kPlayTimeout);
}

// Writes `seconds` of a tone as `path` (the format follows the extension).
bool makeLocalTone(const QString &path, int seconds)
{
    QProcess encoder;
    encoder.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    encoder.start(e2e::tool("TONEBIRD_FFMPEG", u"ffmpeg"_s),
                  {u"-hide_banner"_s, u"-loglevel"_s, u"error"_s, u"-y"_s, u"-f"_s, u"lavfi"_s, u"-i"_s,
                   u"sine=frequency=440:duration=%1"_s.arg(seconds), path});
    return encoder.waitForFinished(60000) && encoder.exitCode() == 0;
}

void MpvPlayerTest::addressesThatAreNotStationsOpenNothing_data()
{
    QTest::addColumn<QString>("url"); // MARKER: a file that must never appear
    QTest::newRow("filter that writes a file") << u"av://lavfi:sine[a];[a]ametadata=mode=print:file=MARKER"_s;
    QTest::newRow("filter through lavf") << u"lavf://lavfi:sine,ametadata=mode=print:file=MARKER"_s;
    QTest::newRow("filter reading a file") << u"av://lavfi:amovie=/etc/hostname"_s;
    QTest::newRow("local file") << u"file:///etc/hostname"_s;
    QTest::newRow("plain path") << u"/etc/hostname"_s;
    QTest::newRow("descriptor") << u"fd://0"_s;
    QTest::newRow("edit list") << u"edl://%2Fetc%2Fhostname"_s;
    QTest::newRow("engine source") << u"ffmpeg://concat:/etc/hostname|/etc/hostname"_s;
    QTest::newRow("concat") << u"lavf://concat:/etc/hostname"_s;
    QTest::newRow("memory") << u"memory://MARKER"_s;
    QTest::newRow("station behind another scheme") << u"lavf://http://127.0.0.1:1/live.mp3"_s;
    QTest::newRow("unknown scheme") << u"tonebirdx://127.0.0.1/live.mp3"_s;
}

void MpvPlayerTest::addressesThatAreNotStationsOpenNothing()
{
    QFETCH(QString, url);
    QTemporaryDir dir;
    const QString marker = dir.filePath(u"marker"_s);
    url.replace(u"MARKER"_s, marker);

    // A station plays first: a refused address also ends it.
    QVERIFY2(playUntilPlaying(*player, server->url(u"/live.mp3"_s)), qPrintable(statusOf(*player)));
    StatusLog log(*player);
    player->setURL(url);
    player->play();
    QCOMPARE(player->state(), PlaybackState::Failed);
    QTRY_COMPARE_WITH_TIMEOUT(server->closed(u"/live.mp3"_s), 1, kPlayTimeout);
    QTest::qWait(1000);
    QCOMPARE(player->state(), PlaybackState::Failed);
    QVERIFY2(!log.saw(kPlaying) && !log.saw(kConnecting), qPrintable(log.text()));
    QVERIFY2(!QFileInfo::exists(marker), "the engine wrote a file");
    QCOMPARE(property(*player, "path"), QString());
}

void MpvPlayerTest::stationPlaylistsReachOnlyTheNetwork_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("body"); // LOCAL: a local tone, MARKER: a file that must never appear
    QTest::newRow("playlist of local sources")
        << u"list.m3u"_s
        << u"#EXTM3U\nav://lavfi:sine[a];[a]ametadata=mode=print:file=MARKER\nfile://LOCAL.mp3\nLOCAL.mp3\n"_s;
    QTest::newRow("playlist in pls form") << u"list.pls"_s
                                          << u"[playlist]\nFile1=file://LOCAL.mp3\nNumberOfEntries=1\n"_s;
    QTest::newRow("live playlist with local segments")
        << u"live.m3u8"_s
        << u"#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:4\n#EXT-X-MEDIA-SEQUENCE:0\n"
           "#EXTINF:4.0,\nfile://LOCAL.ts\n#EXTINF:4.0,\nconcat:LOCAL.ts|LOCAL.ts\n"_s;
    QTest::newRow("list of local files for the engine's concatenation")
        << u"list.txt"_s << u"ffconcat version 1.0\nfile 'file:LOCAL.mp3'\nfile 'LOCAL.mp3'\n"_s;
}

void MpvPlayerTest::stationPlaylistsReachOnlyTheNetwork()
{
    QFETCH(QString, file);
    QFETCH(QString, body);
    QTemporaryDir dir;
    const QString local = dir.filePath(u"local"_s);
    QVERIFY(makeLocalTone(local + u".mp3"_s, 20));
    QVERIFY(makeLocalTone(local + u".ts"_s, 8));
    const QString marker = dir.filePath(u"marker"_s);
    body.replace(u"LOCAL"_s, local).replace(u"MARKER"_s, marker);
    QFile out(dir.filePath(file));
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(body.toUtf8());
    out.close();

    e2e::TestRadio files;
    QVERIFY(files.start({u"--files"_s, dir.path()}));
    StatusLog log(*player);
    player->setURL(files.url(u"/files/"_s + file));
    player->play();
    QTRY_COMPARE_WITH_TIMEOUT(player->state(), PlaybackState::Failed, kStallTimeout);
    // Read at least once (a live playlist again while segments are awaited).
    QVERIFY(files.opened(u"/files/"_s + file) >= 1);
    QVERIFY2(!log.saw(kPlaying), qPrintable(log.text()));
    QVERIFY2(!QFileInfo::exists(marker), "the engine wrote a file");
}

// Stations that would keep the player busy for ever, each served by the
// test radio (see stream_server.py): every one ends at "播放失败" within a
// bound, after a bounded number of connections, and the player then leaves
// them alone.
void MpvPlayerTest::hostileStationsEndInFailure_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QStringList>("counted"); // paths whose connections are bounded together
    QTest::addColumn<int>("most");            // connections to them at most
    QTest::addColumn<QStringList>("never");   // paths never to be reached

    // The trap port of the radio tells the protocols apart.
    const QStringList notWeb{u"/trap/rtsp"_s, u"/trap/mmsh"_s, u"/trap/raw"_s};
    // The station, then itself as its own playlist entry twice more.
    QTest::newRow("playlist that names itself") << u"/self.m3u"_s << QStringList{u"/self.m3u"_s} << 3 << notWeb;
    QTest::newRow("long playlist of refused addresses")
        << u"/refused.m3u"_s << QStringList{u"/refused.m3u"_s} << 1 << notWeb;
    // The playlist and four of its 65,535 entries.
    QTest::newRow("playlist scanning ports") << u"/scan.m3u"_s << QStringList{u"/scan.m3u"_s, u"/scan"_s} << 5
                                             << notWeb;
    QTest::newRow("manifest naming other ports and protocols")
        << u"/hls/master.m3u8"_s << QStringList{u"/hls/master.m3u8"_s} << 5 << notWeb;
    QTest::newRow("one byte a second") << u"/trickle.mp3"_s << QStringList{u"/trickle.mp3"_s} << 1 << notWeb;
}

void MpvPlayerTest::hostileStationsEndInFailure()
{
    QFETCH(QString, path);
    QFETCH(QStringList, counted);
    QFETCH(int, most);
    QFETCH(QStringList, never);
    const auto connections = [&] {
        int sum = 0;
        for (const QString &p : std::as_const(counted))
            sum += server->opened(p);
        return sum;
    };
    const auto reached = [&] {
        QStringList seen;
        for (const QString &p : std::as_const(never)) {
            if (server->opened(p) > 0)
                seen.append(p);
        }
        return seen;
    };

    player->setTuneInLimit(std::chrono::seconds(4));
    StatusLog log(*player);
    QElapsedTimer clock;
    clock.start();
    player->setURL(server->url(path));
    player->play();
    QTRY_COMPARE_WITH_TIMEOUT(player->state(), PlaybackState::Failed, kStallTimeout);
    QVERIFY2(clock.elapsed() < 25000, qPrintable(u"failed only after %1 ms"_s.arg(clock.elapsed())));
    QVERIFY2(!log.saw(kPlaying), qPrintable(log.text()));
    // The radio reports what it served a little later than it served it.
    QTest::qWait(1000);
    QVERIFY2(connections() >= 1 && connections() <= most, qPrintable(u"%1 connections"_s.arg(connections())));
    QVERIFY2(reached().isEmpty(), qPrintable(reached().join(u", "_s)));

    // Failed means left alone.
    const int before = connections();
    QTest::qWait(3000);
    QCOMPARE(connections(), before);
    QCOMPARE(player->state(), PlaybackState::Failed);
    QVERIFY2(reached().isEmpty(), qPrintable(reached().join(u", "_s)));
}

void MpvPlayerTest::referencesAreFollowedOnlyOverTheWeb_data()
{
    QTest::addColumn<QString>("station");
    QTest::addColumn<QString>("reference");
    QTest::addColumn<bool>("followed");
    const QString internet = u"http://radio.example.com/live.pls"_s;
    const QString local = u"http://127.0.0.1:8000/live.pls"_s;
    QTest::newRow("web to web") << internet << u"https://cdn.example.net/a.mp3"_s << true;
    QTest::newRow("local to local") << local << u"http://127.0.0.1:9000/a.mp3"_s << true;
    QTest::newRow("local to web") << local << u"http://radio.example.com/a.mp3"_s << true;
    QTest::newRow("rtsp") << internet << u"rtsp://radio.example.com/a"_s << false;
    QTest::newRow("mms") << internet << u"mms://radio.example.com/a"_s << false;
    QTest::newRow("mmsh") << local << u"mmsh://127.0.0.1/a"_s << false;
    QTest::newRow("local file") << local << u"file:///etc/hostname"_s << false;
    QTest::newRow("engine source") << local << u"av://lavfi:sine"_s << false;
    QTest::newRow("no host") << internet << u"http:///a.mp3"_s << false;
    for (const QString &host : {u"127.0.0.1"_s, u"127.1"_s, u"0x7f000001"_s, u"2130706433"_s, u"0.0.0.0"_s,
                                u"10.1.2.3"_s, u"172.20.0.1"_s, u"192.168.1.1"_s, u"169.254.169.254"_s,
                                u"[::1]"_s, u"[::ffff:192.168.0.1]"_s, u"[fd00::1]"_s, u"[fe80::1]"_s,
                                u"localhost"_s, u"printer.local"_s, u"router"_s})
        QTest::newRow(qPrintable(u"web to "_s + host)) << internet << u"http://%1:8080/x"_s.arg(host) << false;
    QTest::newRow("web to a public address") << internet << u"http://93.184.216.34/x"_s << true;
}

void MpvPlayerTest::referencesAreFollowedOnlyOverTheWeb()
{
    QFETCH(QString, station);
    QFETCH(QString, reference);
    QFETCH(bool, followed);
    QCOMPARE(mayFollowReference(station, reference), followed);
}

void MpvPlayerTest::streamTitleBytesAreDecoded_data()
{
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QString>("shown");
    const QString title = u"歌手 - 很长的歌名"_s;
    const QByteArray utf8 = title.toUtf8();
    QStringEncoder gb("GB18030");
    QTest::newRow("UTF-8") << utf8 << title;
    QTest::newRow("GB18030") << QByteArray(gb.encode(title)) << title;
    // Cut inside its last character, one or two bytes of three left.
    QTest::newRow("UTF-8 cut one byte short") << utf8.chopped(1) << u"歌手 - 很长的歌"_s;
    QTest::newRow("UTF-8 cut two bytes short") << utf8.chopped(2) << u"歌手 - 很长的歌"_s;
    QTest::newRow("four-byte character cut") << QByteArray("ok \xF0\x9F\x8E") << u"ok"_s;
    // A broken character inside is not a cut end: GB18030 it is.
    QTest::newRow("broken inside") << QByteArray("\xE6\xAD a") << u"姝 a"_s;
    QTest::newRow("direction overrides") << u"\u202Eevil\u202C \u2066x\u2069"_s.toUtf8() << u"evil x"_s;
    QTest::newRow("zero widths and marks") << u"a\u200Bb\u200Cc\u200Dd\u200Ee\u200Ff\uFEFF\u061Cg"_s.toUtf8()
                                           << u"abcdefg"_s;
    QTest::newRow("tag characters") << u"x\U000E0041\U000E007Fy"_s.toUtf8() << u"xy"_s;
    QTest::newRow("controls") << QByteArray("a\tb\x01" "c\n") << u"a b c"_s;
}

void MpvPlayerTest::streamTitleBytesAreDecoded()
{
    QFETCH(QByteArray, sent);
    QFETCH(QString, shown);
    QCOMPARE(decodeStreamTitle(sent), shown);
}

// A sound server of the test's own (PulseAudio with a null sink) on a socket
// in a private folder; started and ended by its PID.
class PrivateSoundServer {
public:
    explicit PrivateSoundServer(const QString &folder) : m_folder(folder) {}
    PrivateSoundServer(const PrivateSoundServer &) = delete;
    PrivateSoundServer &operator=(const PrivateSoundServer &) = delete;
    ~PrivateSoundServer() { stop(); }

    QString socket() const { return QDir(m_folder).filePath(u"native"_s); }

    bool start()
    {
        const QString program = QStandardPaths::findExecutable(u"pulseaudio"_s);
        if (program.isEmpty())
            return false;
        QDir(m_folder).mkpath(u"runtime"_s);
        QFile::setPermissions(QDir(m_folder).filePath(u"runtime"_s),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"HOME"_s, m_folder);
        env.insert(u"XDG_RUNTIME_DIR"_s, QDir(m_folder).filePath(u"runtime"_s));
        env.insert(u"XDG_CONFIG_HOME"_s, m_folder);
        // No session bus: nothing may be started on our behalf.
        env.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, u"unix:path=/nonexistent"_s);
        env.remove(u"DISPLAY"_s);
        m_server.setProcessEnvironment(env);
        m_server.setProcessChannelMode(QProcess::MergedChannels);
        m_server.setStandardOutputFile(QDir(m_folder).filePath(u"server.log"_s), QIODevice::Append);
        m_server.start(program, {u"--daemonize=no"_s, u"-n"_s, u"--exit-idle-time=-1"_s, u"--disallow-exit"_s,
                                 u"--disable-shm"_s, u"--log-target=stderr"_s, u"--load=module-null-sink"_s,
                                 u"--load=module-native-protocol-unix socket=%1 auth-anonymous=1"_s.arg(socket())});
        if (!m_server.waitForStarted(10000))
            return false;
        return QTest::qWaitFor([&] { return QFileInfo::exists(socket()) || m_server.state() != QProcess::Running; },
                               20000) &&
               m_server.state() == QProcess::Running;
    }

    void stop()
    {
        if (m_server.state() == QProcess::NotRunning)
            return;
        m_server.kill();
        m_server.waitForFinished(10000);
        QFile::remove(socket());
    }

private:
    QString m_folder;
    QProcess m_server;
};

// The sound server goes away while a station plays, and comes back: the
// station is not shown as playing while nothing can be heard, and plays to
// the server again once it is back.
void MpvPlayerTest::lostSoundServerIsReconnected()
{
    if (QStandardPaths::findExecutable(u"pulseaudio"_s).isEmpty())
        QSKIP("pulseaudio is not installed");
    QTemporaryDir dir;
    PrivateSoundServer sound(dir.path());
    QVERIFY2(sound.start(), "the private sound server did not start");
    // The player picks its outputs when it is made, the output finds its
    // server when it opens.
    struct Restore {
        QByteArray value = qgetenv("PULSE_SERVER");
        ~Restore() { value.isNull() ? qunsetenv("PULSE_SERVER") : qputenv("PULSE_SERVER", value); }
    } restore;
    qputenv("PULSE_SERVER", "unix:" + QFile::encodeName(sound.socket()));
    player = std::make_unique<MpvPlayer>();

    StatusLog log(*player);
    QVERIFY2(playUntilPlaying(*player, server->url(u"/live.mp3"_s)), qPrintable(log.text()));
    QTRY_COMPARE_WITH_TIMEOUT(property(*player, "current-ao"), u"pulse"_s, kPlayTimeout);

    sound.stop();
    log.clear();
    QTRY_VERIFY2_WITH_TIMEOUT(statusOf(*player) != kPlaying, qPrintable(log.text()), kPlayTimeout);
    QVERIFY2(log.saw(kReconnecting), qPrintable(log.text()));
    // While the server is away, the station is never shown as playing for long.
    QElapsedTimer away;
    away.start();
    qint64 playingSince = -1;
    while (away.elapsed() < 5000) {
        QTest::qWait(100);
        if (statusOf(*player) != kPlaying)
            playingSince = -1;
        else if (playingSince < 0)
            playingSince = away.elapsed();
        QVERIFY2(playingSince < 0 || away.elapsed() - playingSince < 1500, qPrintable(log.text()));
    }

    QVERIFY2(sound.start(), "the private sound server did not start again");
    QTRY_VERIFY2_WITH_TIMEOUT(statusOf(*player) == kPlaying && property(*player, "current-ao") == u"pulse"_s,
                              qPrintable(log.text()), 60000);
    QVERIFY2(!log.saw(kFailed), qPrintable(log.text()));
}

void MpvPlayerTest::droppedLiveStreamReconnects()
{
    // The server drops the stream after about three seconds, every time.
    StatusLog log(*player);
    QVERIFY2(playUntilPlaying(*player, server->url(u"/drop.mp3"_s)), qPrintable(statusOf(*player)));
    QTRY_COMPARE_WITH_TIMEOUT(statusOf(*player), kReconnecting, kPlayTimeout);
    QCOMPARE(positionOf(*player), QString());
    QTRY_COMPARE_WITH_TIMEOUT(server->opened(u"/drop.mp3"_s), 2, kPlayTimeout);
    QTRY_VERIFY2_WITH_TIMEOUT(log.sawAfter(kReconnecting, kPlaying), qPrintable(log.text()), kPlayTimeout);
    QVERIFY2(!log.saw(kFailed), qPrintable(log.text()));

    player->stop();
    QCOMPARE(statusOf(*player), kStopped);
}

void MpvPlayerTest::stopCancelsPendingReconnect()
{
    const QString path = u"/drop.mp3"_s;
    QVERIFY2(playUntilPlaying(*player, server->url(path)), qPrintable(statusOf(*player)));
    QTRY_COMPARE_WITH_TIMEOUT(statusOf(*player), kReconnecting, kPlayTimeout);
    QCOMPARE(server->opened(path), 1); // the first pause lasts a second
    player->stop();
    QCOMPARE(statusOf(*player), kStopped);

    // Longer than the first reconnect pause: nothing comes back.
    QTest::qWait(3000);
    QCOMPARE(server->opened(path), 1);
    QCOMPARE(statusOf(*player), kStopped);
    QCOMPARE(positionOf(*player), QString());
}

void MpvPlayerTest::stalledStreamShowsBuffering()
{
    // Two seconds of audio, then the connection stays open and silent.
    StatusLog log(*player);
    QVERIFY2(playUntilPlaying(*player, server->url(u"/stallmid.mp3"_s)), qPrintable(statusOf(*player)));
    static const QRegularExpression buffering(u"^缓冲 \\d{1,3}%$"_s);
    QTRY_VERIFY2_WITH_TIMEOUT(buffering.match(statusOf(*player)).hasMatch(), qPrintable(log.text()), kPlayTimeout);
    QVERIFY(seconds(positionOf(*player)) >= 0);
    QVERIFY2(!log.saw(kFailed), qPrintable(log.text()));

    player->stop();
    QCOMPARE(statusOf(*player), kStopped);
    QTRY_COMPARE_WITH_TIMEOUT(server->closed(u"/stallmid.mp3"_s), 1, kPlayTimeout);
}

// A station that played and then sends a byte a second keeps its connection
// alive past every network timeout: it buffers for a bounded time, then it is
// reconnected like a drop.
void MpvPlayerTest::tricklingStreamIsReconnected()
{
    const QString path = u"/trickle-late.mp3"_s;
    player->setTuneInLimit(std::chrono::seconds(4));
    StatusLog log(*player);
    QVERIFY2(playUntilPlaying(*player, server->url(path)), qPrintable(log.text()));
    QTRY_VERIFY2_WITH_TIMEOUT(log.saw(kReconnecting), qPrintable(log.text()), kStallTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(server->opened(path), 2, kPlayTimeout);
    QVERIFY2(!log.saw(kFailed), qPrintable(log.text()));
    player->stop();
    QCOMPARE(statusOf(*player), kStopped);
}

// The same station, which plays again after each reconnect and stalls
// again: its reconnects count over a window, not since it last played, so
// it ends failed, and is then left alone.
void MpvPlayerTest::stationThatKeepsDyingFails()
{
    using namespace std::chrono_literals;
    const QString path = u"/trickle-late.mp3"_s;
    constexpr int kReconnects = 3;
    player->setTuneInLimit(3s);
    player->setReconnectSteps({std::vector<std::chrono::milliseconds>(kReconnects, 100ms), 10min});
    StatusLog log(*player);
    QVERIFY2(playUntilPlaying(*player, server->url(path)), qPrintable(log.text()));
    QTRY_COMPARE_WITH_TIMEOUT(player->state(), PlaybackState::Failed, (kReconnects + 1) * kStallTimeout);
    QCOMPARE(statusOf(*player), kFailed);
    QVERIFY2(player->failureDetail().contains(u"stalled"_s), qPrintable(player->failureDetail()));
    // It played again after a reconnect before it failed.
    QVERIFY2(log.sawAfter(kReconnecting, kPlaying), qPrintable(log.text()));
    QTRY_COMPARE_WITH_TIMEOUT(server->opened(path), 1 + kReconnects, kPlayTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(server->stillOpen(path), 0, kPlayTimeout);

    // Failed means left alone.
    QTest::qWait(2000);
    QCOMPARE(server->opened(path), 1 + kReconnects);
    QCOMPARE(player->state(), PlaybackState::Failed);
}

void MpvPlayerTest::floodOfPlaysEndsPlayingTheNewest_data()
{
    QTest::addColumn<bool>("stopFirst");
    QTest::newRow("stop and play, as a station click does") << true;
    QTest::newRow("play over play") << false;
}

// A page sets play titles as fast as it can while a station plays: many
// plays come between two turns of the event loop. The engine is handed the
// newest of them once a turn; its event queue does not overflow, nothing
// fails, and the last station named plays.
void MpvPlayerTest::floodOfPlaysEndsPlayingTheNewest()
{
    QFETCH(bool, stopFirst);
    const QString a = server->url(u"/live.mp3?station=a"_s);
    const QString b = server->url(u"/live.mp3?station=b"_s);
    QVERIFY2(playUntilPlaying(*player, a), qPrintable(statusOf(*player)));
    StatusLog log(*player);

    constexpr int kPlays = 60000;
    constexpr int kPlaysATurn = 3000; // the engine's event queue holds 1,000
    for (int i = 1; i <= kPlays; ++i) {
        if (stopFirst)
            player->stop();
        player->setURL(i % 2 ? a : b);
        player->play();
        if (i % kPlaysATurn == 0)
            QCoreApplication::processEvents();
    }
    QCOMPARE(player->URL(), b);
    QCOMPARE(statusOf(*player), kConnecting);
    QTRY_COMPARE_WITH_TIMEOUT(statusOf(*player), kPlaying, kPlayTimeout);
    QCOMPARE(property(*player, "path"), b);
    QTRY_VERIFY_WITH_TIMEOUT(seconds(positionOf(*player)) >= 2, kPlayTimeout);
    QCOMPARE(statusOf(*player), kPlaying);
    QVERIFY2(!log.saw(kFailed), qPrintable(log.text()));
    // Every connection of the abandoned loads is closed again.
    QTRY_COMPARE_WITH_TIMEOUT(server->stillOpen(u"/live.mp3"_s), 1, kPlayTimeout);
    // The engine was given one load a turn at most.
    QVERIFY2(server->opened(u"/live.mp3"_s) <= 1 + kPlays / kPlaysATurn + 1,
             qPrintable(QString::number(server->opened(u"/live.mp3"_s))));
}

void MpvPlayerTest::finishedFileIsNotReconnected()
{
    // An ordinary three-second file with a length: its end is not a drop.
    StatusLog log(*player);
    QVERIFY2(playUntilPlaying(*player, server->url(u"/clip.mp3"_s)), qPrintable(statusOf(*player)));
    QTRY_COMPARE_WITH_TIMEOUT(statusOf(*player), kStopped, kPlayTimeout);
    QCOMPARE(positionOf(*player), QString());
    QVERIFY2(!log.saw(kReconnecting) && !log.saw(kFailed), qPrintable(log.text()));
}

void MpvPlayerTest::replacedStationIsForgotten_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<int>("moment");
    QTest::newRow("while the first still connects") << u"/stall"_s << int(WhileConnecting);
    QTest::newRow("while the first plays") << u"/drop.mp3"_s << int(WhilePlaying);
    // mpv has already queued the failure of the first when the switch comes.
    QTest::newRow("before its failure was handled") << u"/404"_s << int(AfterUnhandledFailure);
}

void MpvPlayerTest::replacedStationIsForgotten()
{
    QFETCH(QString, first);
    QFETCH(int, moment);

    player->setURL(server->url(first));
    player->play();
    int firstOpens = 1; // how often the first station was opened before the switch
    switch (moment) {
    case WhileConnecting:
        QTRY_COMPARE_WITH_TIMEOUT(server->opened(first), 1, kPlayTimeout);
        QCOMPARE(statusOf(*player), kConnecting);
        break;
    case WhilePlaying:
        QTRY_COMPARE_WITH_TIMEOUT(statusOf(*player), kPlaying, kPlayTimeout);
        break;
    case AfterUnhandledFailure: {
        // The engine asks before it opens an address: events are handled
        // until it has asked, then the event loop is kept away from the
        // player until the request has come and mpv is done. On a busy
        // machine the engine may fail while its question is still being
        // handled, and the failure with it: then the station is played
        // again, until the failure waits unhandled.
        bool failureWaits = false;
        for (int attempt = 0; attempt < 5 && !failureWaits; ++attempt) {
            if (attempt > 0)
                player->play();
            const int openedBefore = server->opened(first);
            const int closedBefore = server->closed(first);
            for (QElapsedTimer waited; !waited.isValid() || waited.elapsed() < kPlayTimeout;) {
                if (!waited.isValid())
                    waited.start();
                QCoreApplication::processEvents();
                if (server->waitWithoutEventLoop([&] { return server->opened(first) > openedBefore; }, 200))
                    break;
            }
            QVERIFY(server->waitWithoutEventLoop([&] { return server->closed(first) > closedBefore; },
                                                 kPlayTimeout));
            QThread::msleep(1000);
            failureWaits = statusOf(*player) == kConnecting;
        }
        QVERIFY2(failureWaits, "the engine's failure was handled before the switch every time");
        firstOpens = server->opened(first);
        break;
    }
    }

    // What the main window does for a station click: stop, new address, play.
    StatusLog log(*player);
    player->stop();
    QVERIFY2(playUntilPlaying(*player, server->url(u"/live.mp3"_s)), qPrintable(statusOf(*player)));
    QTRY_COMPARE_WITH_TIMEOUT(server->closed(first), firstOpens, kPlayTimeout);

    // Long enough for the dropping station to have dropped and retried.
    QTest::qWait(4000);
    QCOMPARE(statusOf(*player), kPlaying);
    QVERIFY2(!log.saw(kFailed) && !log.saw(kReconnecting), qPrintable(log.text()));
    QCOMPARE(server->opened(first), firstOpens);
    QCOMPARE(server->opened(u"/live.mp3"_s), 1);
}

void MpvPlayerTest::destroyingWhileConnectingReleasesTheConnection()
{
    player->setURL(server->url(u"/stall"_s));
    player->play();
    QTRY_COMPARE_WITH_TIMEOUT(server->opened(u"/stall"_s), 1, kPlayTimeout);
    QCOMPARE(statusOf(*player), kConnecting);
    player.reset();
    QTRY_COMPARE_WITH_TIMEOUT(server->closed(u"/stall"_s), 1, kPlayTimeout);

    // A new player works right away.
    player = std::make_unique<MpvPlayer>();
    QVERIFY2(playUntilPlaying(*player, server->url(u"/live.mp3"_s)), qPrintable(statusOf(*player)));
}

void MpvPlayerTest::streamTitleIsReadInEitherEncoding_data()
{
    QTest::addColumn<QString>("path"); // /icy.mp3 sends UTF-8, /icy-gbk.mp3 GB18030
    QTest::addColumn<QString>("sent");
    QTest::addColumn<QString>("shown");
    const QString chinese = u"测试歌曲 - 晴岚"_s;
    // Four-byte GB18030 sequences: a character outside the BMP, a Latin letter.
    const QString beyondGbk = u"𠀀 粤语 Motörhead"_s;
    for (const QString &path : {u"/icy.mp3"_s, u"/icy-gbk.mp3"_s}) {
        const QByteArray tag = path.toLatin1();
        QTest::newRow(tag + " Chinese") << path << chinese << chinese;
        QTest::newRow(tag + " beyond GBK") << path << beyondGbk << beyondGbk;
        QTest::newRow(tag + " control characters") << path << u"新闻\t\u0001联播\n"_s << u"新闻 联播"_s;
        QTest::newRow(tag + " too long") << path << QString(300, u'长') << QString(256, u'长');
    }
}

void MpvPlayerTest::streamTitleIsReadInEitherEncoding()
{
    QFETCH(QString, path);
    QFETCH(QString, sent);
    QFETCH(QString, shown);

    e2e::TestRadio titled;
    QVERIFY2(titled.start({u"--icy-title"_s, sent}), "the titled stream server did not start");
    QStringList announced;
    connect(player.get(), &MediaPlayer::changed, this, [&] {
        if (announced.isEmpty() || announced.last() != player->nowPlaying())
            announced.append(player->nowPlaying());
    });
    QVERIFY2(playUntilPlaying(*player, titled.url(path)), qPrintable(statusOf(*player)));
    QTRY_COMPARE_WITH_TIMEOUT(player->nowPlaying(), shown, kPlayTimeout);
    QVERIFY2(announced.contains(shown), qPrintable(announced.join(u" | "_s)));

    // A stop forgets it.
    player->stop();
    QCOMPARE(player->nowPlaying(), QString());
}

// A live HLS station: ffmpeg writes a playlist and one-second segments into
// a folder, in real time, deleting the segments that left the playlist.
class LiveHls {
public:
    explicit LiveHls(QString folder) : m_folder(std::move(folder)) {}
    LiveHls(const LiveHls &) = delete;
    LiveHls &operator=(const LiveHls &) = delete;
    ~LiveHls() { stop(); }

    // Starts writing segments named PREFIXn.ts and live.m3u8 (replacing the
    // playlist that is there); true once the playlist lists two of them.
    bool start(const QString &prefix)
    {
        stop();
        m_encoder.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_encoder.start(e2e::tool("TONEBIRD_FFMPEG", u"ffmpeg"_s),
                        {u"-hide_banner"_s, u"-loglevel"_s, u"error"_s, u"-nostdin"_s, u"-re"_s,
                         u"-f"_s, u"lavfi"_s, u"-i"_s, u"sine=frequency=440"_s, u"-c:a"_s, u"aac"_s,
                         u"-b:a"_s, u"64k"_s, u"-f"_s, u"hls"_s, u"-hls_time"_s, u"1"_s,
                         u"-hls_list_size"_s, u"5"_s, u"-hls_flags"_s, u"delete_segments+omit_endlist"_s,
                         u"-hls_segment_filename"_s, QDir(m_folder).filePath(prefix + u"%d.ts"_s),
                         QDir(m_folder).filePath(u"live.m3u8"_s)});
        if (!m_encoder.waitForStarted(10000))
            return false;
        return QTest::qWaitFor(
            [&] {
                QFile playlist(QDir(m_folder).filePath(u"live.m3u8"_s));
                return m_encoder.state() == QProcess::Running && playlist.open(QIODevice::ReadOnly) &&
                       playlist.readAll().count((u"\n"_s + prefix).toUtf8()) >= 2;
            },
            kPlayTimeout);
    }

    // Ends the encoder at once, by its PID: what it wrote stays as it is.
    void stop()
    {
        if (m_encoder.state() == QProcess::NotRunning)
            return;
        m_encoder.kill();
        m_encoder.waitForFinished(5000);
    }

private:
    QString m_folder;
    QProcess m_encoder;
};

// Segments named PREFIXn.ts the server has sent so far (n < 1000).
int segmentsSent(const e2e::TestRadio &radio, const QString &prefix)
{
    int count = 0;
    for (int n = 0; n < 1000; ++n)
        count += radio.opened(u"/files/%1%2.ts"_s.arg(prefix).arg(n));
    return count;
}

// What has played is not kept: a station that plays all day holds a buffer
// of the same size after a minute as after many hours. The radio sends twenty
// times faster than real time and the output plays as fast as it gets, so
// minutes of audio pass in seconds.
void MpvPlayerTest::stationPlayedAllDayKeepsItsBufferBounded()
{
    e2e::TestRadio fast;
    QVERIFY2(fast.start({u"--byterate"_s, u"320000"_s}), "the fast test radio did not start");
    QVERIFY(player->setEngineOption("ao", "null"));
    QVERIFY(player->setEngineOption("ao-null-untimed", "yes"));
    QVERIFY(playUntilPlaying(*player, fast.url(u"/live.mp3"_s)));

    const auto cachedBytes = [&] {
        const QJsonObject state =
            QJsonDocument::fromJson(property(*player, "demuxer-cache-state").toUtf8()).object();
        return state.value(u"total-bytes"_s).toDouble(-1);
    };
    // Two minutes of a 128 kbit/s station: about 1.9 MiB of stream.
    QVERIFY2(QTest::qWaitFor([&] { return property(*player, "time-pos").toDouble() > 120; }, 60000),
             qPrintable(u"played only up to %1 s"_s.arg(property(*player, "time-pos"))));
    const double held = cachedBytes();
    QVERIFY2(held > 0, qPrintable(property(*player, "demuxer-cache-state")));
    // The back buffer (256 KiB) and a few seconds ahead (10 s of this
    // station: 160 KiB).
    QVERIFY2(held < 640 * 1024, qPrintable(u"the engine holds %1 bytes"_s.arg(held, 0, 'f', 0)));
    QCOMPARE(statusOf(*player), kPlaying);
}

void MpvPlayerTest::liveHlsStationPlays()
{
    QTemporaryDir dir;
    LiveHls encoder(dir.path());
    QVERIFY2(encoder.start(u"seg"_s), "ffmpeg did not write a live playlist");
    e2e::TestRadio files;
    QVERIFY(files.start({u"--files"_s, dir.path()}));

    StatusLog log(*player);
    player->setURL(files.url(u"/files/live.m3u8"_s));
    player->play();
    QCOMPARE(statusOf(*player), kConnecting);
    QTRY_COMPARE_WITH_TIMEOUT(statusOf(*player), kPlaying, kPlayTimeout);
    // Further than the segments the first playlist listed: the player follows
    // the playlist as it grows.
    QTRY_VERIFY2_WITH_TIMEOUT(seconds(positionOf(*player)) >= 7, qPrintable(log.text()), kStallTimeout);
    QVERIFY(files.opened(u"/files/live.m3u8"_s) >= 2);
    QVERIFY2(!log.saw(kFailed) && !log.saw(kReconnecting), qPrintable(log.text()));

    player->stop();
    QCOMPARE(statusOf(*player), kStopped);
    QCOMPARE(positionOf(*player), QString());
}

void MpvPlayerTest::hlsStationThatCannotPlayFails_data()
{
    QTest::addColumn<QString>("playlist"); // "" for none at all
    QTest::newRow("missing playlist") << QString();
    QTest::newRow("segments gone") << u"#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:1\n"
                                      "#EXT-X-MEDIA-SEQUENCE:40\n#EXTINF:1.0,\ngone40.ts\n"
                                      "#EXTINF:1.0,\ngone41.ts\n#EXTINF:1.0,\ngone42.ts\n"_s;
}

void MpvPlayerTest::hlsStationThatCannotPlayFails()
{
    QFETCH(QString, playlist);
    QTemporaryDir dir;
    if (!playlist.isEmpty()) {
        QFile out(dir.filePath(u"live.m3u8"_s));
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(playlist.toUtf8());
    }
    e2e::TestRadio files;
    QVERIFY(files.start({u"--files"_s, dir.path()}));

    StatusLog log(*player);
    player->setURL(files.url(u"/files/live.m3u8"_s));
    player->play();
    QTRY_COMPARE_WITH_TIMEOUT(statusOf(*player), kFailed, kStallTimeout);
    QVERIFY(files.opened(u"/files/live.m3u8"_s) >= 1);
    QCOMPARE(positionOf(*player), QString());
    QVERIFY2(!log.saw(kPlaying) && !log.saw(kReconnecting), qPrintable(log.text()));
}

void MpvPlayerTest::stalledHlsStationReconnects()
{
    QTemporaryDir dir;
    LiveHls encoder(dir.path());
    QVERIFY2(encoder.start(u"first"_s), "ffmpeg did not write a live playlist");
    e2e::TestRadio files;
    QVERIFY(files.start({u"--files"_s, dir.path()}));
    StatusLog log(*player);
    QVERIFY2(playUntilPlaying(*player, files.url(u"/files/live.m3u8"_s)), qPrintable(log.text()));
    QTRY_VERIFY_WITH_TIMEOUT(seconds(positionOf(*player)) >= 1, kPlayTimeout);

    // The encoder dies; the server goes on sending its last playlist.
    encoder.stop();
    log.clear();
    QTRY_VERIFY2_WITH_TIMEOUT(log.saw(kReconnecting), qPrintable(log.text()), kStallTimeout + kPlayTimeout);
    QVERIFY2(!log.saw(kFailed), qPrintable(log.text()));

    // On air again, with a fresh playlist: the player comes back to it.
    QVERIFY2(encoder.start(u"second"_s), "ffmpeg did not write a live playlist again");
    QTRY_VERIFY2_WITH_TIMEOUT(segmentsSent(files, u"second"_s) >= 1, qPrintable(log.text()),
                              kStallTimeout + kPlayTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(statusOf(*player), kPlaying, kPlayTimeout);
    QTRY_VERIFY2_WITH_TIMEOUT(segmentsSent(files, u"second"_s) >= 3, qPrintable(log.text()), kStallTimeout);
    QCOMPARE(statusOf(*player), kPlaying);
    QVERIFY2(!log.saw(kFailed), qPrintable(log.text()));

    player->stop();
    QCOMPARE(statusOf(*player), kStopped);
}

// What the station sends is in the file while it records, not held back
// until a quarter of a megabyte has come: a crash loses little. Stopping
// leaves a whole stream that nothing writes to any more.
void MpvPlayerTest::recordingReachesTheFileWhileItRecords()
{
    QVERIFY(playUntilPlaying(*player, server->url(u"/live.mp3"_s)));
    QTemporaryDir dir;
    const QString path = dir.filePath(u"晴岚 2026-03-07 21.05.mp3"_s);
    {
        QFile made(path); // as the recorder makes it: new and empty
        QVERIFY(made.open(QIODevice::WriteOnly | QIODevice::NewOnly));
    }
    QVERIFY(player->startRecording(path));
    // A second of the 128 kbit/s stream.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(path).size() >= 16000, 10000);
    QCOMPARE(statusOf(*player), kPlaying);
    player->stopRecording();
    const qint64 size = QFileInfo(path).size();
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray head = file.read(3);
    QVERIFY2(head == "ID3" || static_cast<uchar>(head.at(0)) == 0xff, head.toHex().constData());
    QTest::qWait(1000);
    QCOMPARE(QFileInfo(path).size(), size);
    QCOMPARE(statusOf(*player), kPlaying);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::System | QDir::Hidden).size(), 1);
}

// Our writer on its own: what comes into the FIFO is in the file before the
// writer closes; a file that cannot be written is told once, and the FIFO is
// still drained so that its writer never waits.
void MpvPlayerTest::recordingPipePassesBytesOnAtOnceAndTellsAFailedWrite()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"台 2026-03-07 21.05.mp3"_s);
    {
        QFile made(path);
        QVERIFY(made.open(QIODevice::WriteOnly | QIODevice::NewOnly));
    }
    const QByteArray chunk(10000, 'x');
    {
        std::unique_ptr<RecordingPipe> pipe = RecordingPipe::create(path);
        QVERIFY(pipe);
        QVERIFY(pipe->enginePath().endsWith(u".mp3"_s));
        QFile engine(pipe->enginePath());
        QVERIFY(engine.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        QCOMPARE(engine.write(chunk), chunk.size());
        QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(path).size(), chunk.size(), 10000);
        QCOMPARE(engine.write(chunk), chunk.size());
        engine.close();
    }
    QCOMPARE(QFileInfo(path).size(), 2 * chunk.size());

    if (!QFileInfo::exists(u"/dev/full"_s))
        QSKIP("no /dev/full here");
    std::unique_ptr<RecordingPipe> full = RecordingPipe::create(u"/dev/full"_s);
    QVERIFY(full);
    QSignalSpy failed(full.get(), &RecordingPipe::failed);
    QFile engine(full->enginePath());
    QVERIFY(engine.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    // More than the FIFO holds: it is drained although nothing is kept.
    for (int i = 0; i < 20; ++i)
        QCOMPARE(engine.write(chunk), chunk.size());
    QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 10000);
    engine.close();
    full.reset();
    QCOMPARE(failed.size(), 1);
}

} // namespace tonebird

QTEST_GUILESS_MAIN(tonebird::MpvPlayerTest)
#include "mpvplayer_test.moc"
