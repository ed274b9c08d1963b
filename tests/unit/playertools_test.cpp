// The player's tools beside its panel: the commands a later start hands
// over, the sleep timer's fade, and where recordings go; and what the core
// decides for the windows: Space's play or stop, 歌曲通知, the song to copy.

#include "core/bridge/stationbridge.h"
#include "core/panel/boxgate.h"
#include "core/panel/playercore.h"
#include "core/panel/playertools.h"
#include "core/panel/recorder.h"
#include "core/panel/remotecommand.h"
#include "core/bridge/radioaddress.h"
#include "core/favorites/openstation.h"
#include "core/panel/sleeptimer.h"
#include "core/settings/keys.h"
#include "tests/support/fakes.h"
#include "tests/unit/testsupport.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSet>
#include <QSignalSpy>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace tonebird {
namespace {

// A minute of the sleep timer lasts this long here (set in main).
constexpr int kTestMinuteMs = 2000;

void runUntil(const std::function<bool()> &done, int limitMs = 20000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < limitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

TEST(RemoteRequests, EachCommandCrossesTheSocketAsItWasGiven)
{
    const RemoteRequest requests[] = {
        {RemoteCommand::Show, 0},       {RemoteCommand::PlayPause, 0}, {RemoteCommand::Stop, 0},
        {RemoteCommand::VolumeUp, 0},   {RemoteCommand::VolumeDown, 0}, {RemoteCommand::Record, 0},
        {RemoteCommand::Sleep, 0},      {RemoteCommand::Sleep, 45},     {RemoteCommand::Sleep, kMaxSleepMinutes},
        {RemoteCommand::Next, 0},       {RemoteCommand::Previous, 0},   {RemoteCommand::FavoritesChanged, 0},
    };
    QSet<QByteArray> lines;
    for (const RemoteRequest &request : requests) {
        const QByteArray line = requestLine(request);
        SCOPED_TRACE(line.toStdString());
        EXPECT_LT(line.size(), 64); // short, as they always were
        EXPECT_EQ(parseRequestLine(line), std::optional(request));
        lines.insert(line);
    }
    EXPECT_EQ(lines.size(), std::size(requests));
}

TEST(RemoteRequests, AnythingElseIsRefused)
{
    const QByteArray hostile[] = {
        "", " ", "SHOW", "show now", "stop 1", "sleep", "sleep ", "sleep -1", "sleep +5", "sleep 1441",
        "sleep 99999", "sleep 0x10", "sleep 1.5", "sleep 5 5", "sleep  5", "sleep ５", QByteArray("record\0x", 8),
        QByteArray("show\0", 5), "quit", "play", "volume", "volume-up-up", QByteArray(200, 'a'),
        "\xff\xfe" "show",
        // The word that says the favorites page was rewritten carries nothing.
        "favorites-changed /etc/passwd", "favorites-changed ", "favorites", "FAVORITES-CHANGED",
        // An import: two counts, then each entry's name and address packed,
        // a dot between them; nothing else, nothing longer.
        "import-favorites", "import-favorites 0", "import-favorites 0 0 ", "import-favorites -1 0",
        "import-favorites 0 +1", "import-favorites 0 0x1", "import-favorites 1025 0", "import-favorites 0 99999999999",
        "import-favorites 0 0 YQ", "import-favorites 0 0 YQ.YQ.YQ", "import-favorites 0 0 YQ..YQ",
        "import-favorites 0 0 YQ==.YQ", "import-favorites 0 0 Y+Q.YQ", "import-favorites 0 0 Y/Q.YQ",
        "import-favorites 0 0 %41.YQ", "import-favorites 0 0 Y.YQ", "import-favorites 0 0 YQ.YQ  YQ.YQ",
        "import-favorites 0 0 _w.YQ",  // not UTF-8
        "import-favorites 0 0 AA.YQ",  // a NUL
        "import-favorites 0 0 " + QByteArray(5500, 'Y') + ".YQ", // a name longer than any line of a playlist
        "import-favorites 0 0" + QByteArray(" YQ.YQ").repeated(kMaxPlaylistEntries + 1),
        "import-favorites 0 0 YQ." + QByteArray(kMaxImportLine, 'Y'),
        "IMPORT-FAVORITES 0 0", "import-favorites\t0 0", "import-favorites 0 0 YQ.YQ\n",
    };
    for (const QByteArray &line : hostile) {
        SCOPED_TRACE(line.toHex().toStdString());
        EXPECT_EQ(parseRequestLine(line), std::nullopt);
    }
}

// What the desktop opened crosses as a radio address and a name, and only so.
TEST(RemoteRequests, AnOpenCarriesARadioAddressAndANameAndNothingElse)
{
    const QString longest = QStringLiteral("http://a.example/") + QString(kMaxAddressLength - 17, u'晴');
    const RemoteRequest requests[] = {
        {RemoteCommand::Open, 0, u"http://a.example/live?x=1&y=%20 2"_qs, u"晴岚 音乐台 %0a"_qs},
        {RemoteCommand::Open, 0, u"mms://a.example/x"_qs, u"mms://a.example/x"_qs},
        {RemoteCommand::Open, 0, longest, longest},
        {RemoteCommand::Open, 0, u"rtsp://a.example/"_qs, QString(kMaxOpenName, u'台')},
    };
    for (const RemoteRequest &request : requests) {
        const QByteArray line = requestLine(request);
        SCOPED_TRACE(line.left(200).toStdString());
        EXPECT_LE(line.size(), kMaxRequestLine);
        EXPECT_EQ(line.count(' '), 2);
        EXPECT_EQ(line, line.trimmed()); // the socket trims what it reads
        EXPECT_FALSE(line.contains('\n'));
        EXPECT_EQ(parseRequestLine(line), std::optional(request));
    }
    const auto open = [](const QString &address, const QString &name) {
        return requestLine(RemoteRequest{RemoteCommand::Open, 0, address, name});
    };
    const QByteArray hostile[] = {
        "open", "open ", "open http%3A%2F%2Fa.example%2F", "open http%3A%2F%2Fa.example%2F ==",
        "open = =", "open http://a.example/ x",
        "open http%3A%2F%2Fa.example%2F x y", "open http%3A%2F%2Fa.example%2F %ff%fe",
        open(u"file:///etc/passwd"_qs, u"x"_qs), open(u"/etc/passwd"_qs, u"x"_qs),
        open(u"http://a.example/"_qs, u"]0;x"_qs), open(u"http://a.example/"_qs, u"  "_qs),
        open(u"http://a.example/"_qs, QString(kMaxOpenName + 1, u'a')),
        open(u"http://a.example/\u2028"_qs, u"x"_qs), open(u"http://a.example/x"_qs, u"http://a.example/x\n"_qs),
        "open " + QByteArray(kMaxRequestLine, 'a') + " x",
    };
    for (const QByteArray &line : hostile) {
        SCOPED_TRACE(line.left(200).toStdString());
        EXPECT_EQ(parseRequestLine(line), std::nullopt);
    }
}

// An import from the command line crosses as the entries its file gave,
// whatever they hold: the running player checks them as an import does.
TEST(RemoteRequests, AnImportCarriesItsEntriesAsTheFileGaveThem)
{
    const auto import = [](QList<PlaylistEntry> entries, int overlong = 0, int unread = 0) {
        RemoteRequest request{RemoteCommand::ImportFavorites, 0};
        request.imported.entries = std::move(entries);
        request.imported.overlong = overlong;
        request.imported.unread = unread;
        return request;
    };
    QList<PlaylistEntry> many;
    for (int i = 0; i < kMaxPlaylistEntries; ++i)
        many.append({QString(22, u'晴'), u"http://a.example/"_qs + QString::number(i)});
    const RemoteRequest requests[] = {
        import({}),
        import({}, kMaxImportOverlong, 7),
        import({{u"晴岚 音乐台 %0a . ="_qs, u"http://a.example/live?x=1&y=%20 2"_qs}, {u""_qs, u""_qs}}),
        import({{u"a\nb\tc\u202e"_qs, u"file:///etc/passwd"_qs}, {u"删除"_qs, u"javascript:alert(1)"_qs}}, 3, 1),
        import({{QString(kMaxPlaylistLine, u'名'), QString(kMaxPlaylistLine, u'址')}}),
        import(many),
    };
    for (const RemoteRequest &request : requests) {
        const QByteArray line = requestLine(request);
        SCOPED_TRACE(line.left(200).toStdString());
        EXPECT_LE(line.size(), kMaxImportLine);
        EXPECT_EQ(line, line.trimmed());
        EXPECT_FALSE(line.contains('\n'));
        EXPECT_EQ(parseRequestLine(line), std::optional(request));
    }
}

// The largest playlist an import reads fits in one request: long addresses
// of characters that take more bytes in UTF-8 than in the file.
TEST(RemoteRequests, TheLargestPlaylistFitsInOneImport)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"big.m3u"_qs);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    QStringEncoder gb("GB18030");
    const QByteArray line = gb.encode(u"http://a.example/"_qs + QString(2000, u'晴')) + "\n";
    while (file.size() + line.size() <= 1024 * 1024)
        file.write(line);
    file.close();
    const PlaylistRead list = readPlaylistFile(path, [](const QString &p, qint64 most) {
        QFile f(p);
        FileRead read;
        if (f.open(QIODevice::ReadOnly)) {
            read.outcome = FileRead::Outcome::Read;
            read.bytes = f.read(most + 1);
        }
        return read;
    });
    ASSERT_EQ(list.error, QString());
    ASSERT_GT(list.entries.size(), 200);
    RemoteRequest request{RemoteCommand::ImportFavorites, 0};
    request.imported = list;
    const QByteArray sent = requestLine(request);
    EXPECT_LE(sent.size(), kMaxImportLine);
    EXPECT_EQ(parseRequestLine(sent), std::optional(request));
}

TEST(SleepMinutes, WholeMinutesUpToADay)
{
    EXPECT_EQ(parseSleepMinutes("0"), 0);
    EXPECT_EQ(parseSleepMinutes("90"), 90);
    EXPECT_EQ(parseSleepMinutes("1440"), 1440);
    for (const char *bad : {"", "-5", "1441", "12345", "1e3", " 5", "5 ", "abc"})
        EXPECT_EQ(parseSleepMinutes(bad), std::nullopt) << bad;
}

class SleepTimerTest : public ::testing::Test {
protected:
    FakeMediaPlayer player;
    int stops = 0;
    QList<int> volumesAtStop;
    SleepTimer timer{player, [this] {
                         ++stops;
                         volumesAtStop << player.volume();
                         player.stop();
                     }};

    QList<int> volumesSet() const
    {
        QList<int> out;
        for (const QString &call : player.calls) {
            if (call.startsWith(u"volume:"))
                out << call.mid(7).toInt();
        }
        return out;
    }
};

TEST_F(SleepTimerTest, FadesOutThenStopsAndGivesTheVolumeBack)
{
    ASSERT_EQ(sleepMinuteMs(), kTestMinuteMs);
    player.setVolume(70);
    player.calls.clear();
    timer.start(1);
    EXPECT_TRUE(timer.running());
    EXPECT_EQ(timer.text(), QStringLiteral("定时停止：还剩 01:00"));
    EXPECT_EQ(timer.note(), QStringLiteral("定时 01:00"));
    runUntil([this] { return stops > 0; });

    ASSERT_EQ(stops, 1);
    EXPECT_FALSE(timer.running());
    EXPECT_EQ(timer.text(), QString());
    const QList<int> volumes = volumesSet();
    ASSERT_GE(volumes.size(), 10) << "a fade in a few steps is no fade";
    // Falling all the way, never rising, in small steps; then back.
    for (qsizetype i = 1; i + 1 < volumes.size(); ++i)
        EXPECT_LE(volumes.at(i), volumes.at(i - 1)) << i;
    for (qsizetype i = 1; i + 1 < volumes.size(); ++i)
        EXPECT_LE(volumes.at(i - 1) - volumes.at(i), 10) << i;
    EXPECT_LE(volumesAtStop.value(0), 5);
    EXPECT_EQ(volumes.last(), 70);
    EXPECT_EQ(player.volume(), 70);
    EXPECT_EQ(player.calls.filter(QStringLiteral("stop")).size(), 1);
}

TEST_F(SleepTimerTest, CancelDuringTheFadeGivesTheVolumeBackAndNeverStops)
{
    player.setVolume(60);
    timer.start(1);
    runUntil([this] { return player.volume() < 40; });
    ASSERT_LT(player.volume(), 40);
    timer.start(0); // as --sleep 0 and 取消
    EXPECT_FALSE(timer.running());
    EXPECT_EQ(player.volume(), 60);
    QElapsedTimer clock;
    clock.start();
    runUntil([] { return false; }, kTestMinuteMs);
    EXPECT_EQ(stops, 0);
    EXPECT_EQ(player.volume(), 60);
}

TEST_F(SleepTimerTest, AVolumeTheUserSetsDuringTheFadeIsTheOneThatComesBack)
{
    player.setVolume(80);
    timer.start(1);
    runUntil([this] { return player.volume() < 60; });
    player.setVolume(40); // the - button
    runUntil([this] { return stops > 0; });
    ASSERT_EQ(stops, 1);
    EXPECT_EQ(player.volume(), 40);
}

// The window's status label shows the time the sleep timer has left while
// the station plays, and what the player says otherwise.
TEST(SleepTimerNote, StandsInForPlayingOnlyInTheStatusLabel)
{
    QTemporaryDir dir;
    FakeMediaPlayer player;
    FakeWebView view;
    FakeDesktop desktop;
    const QString page = dir.filePath(QStringLiteral("p.htm"));
    PlayerCore core(CoreParts{player, view, desktop, FavoritesFile{page, QStringLiteral("file:///s")}, dir.path()});
    PlayerTools tools(core, player, desktop, dir.filePath(QStringLiteral("Music")), SettingsFile());
    const auto tick = [&core] { core.runPlayback([](StationBridge &b, const MainState &) { b.statusTick(); }); };
    core.runPlayback([](StationBridge &b, const MainState &) {
        b.playStation(QStringLiteral("晴岚"), QStringLiteral("http://radio.example/live"));
    });
    player.playbackState = PlaybackState::Playing;
    tick();
    const QString playing = core.state().zhuangtai;
    ASSERT_FALSE(playing.isEmpty());

    tools.sleepAfter(30);
    EXPECT_EQ(core.state().zhuangtai, QStringLiteral("定时 30:00"));
    // A reconnect or a failure is said as it is.
    player.playbackState = PlaybackState::Reconnecting;
    tick();
    EXPECT_NE(core.state().zhuangtai, QStringLiteral("定时 30:00"));
    EXPECT_FALSE(core.state().zhuangtai.startsWith(QStringLiteral("定时")));
    player.playbackState = PlaybackState::Playing;
    tools.sleepAfter(0);
    tick();
    EXPECT_EQ(core.state().zhuangtai, playing);
}

TEST(RecordingNames, StationTimeAndTheCodecsExtensionMadeSafe)
{
    const QDateTime when(QDate(2026, 3, 7), QTime(21, 5, 30));
    const struct {
        QString station;
        QString codec;
        QString name;
    } cases[] = {
        {QStringLiteral("晴岚音乐台"), QStringLiteral("mp3"), QStringLiteral("晴岚音乐台 2026-03-07 21.05.mp3")},
        {QStringLiteral("News/Talk: 24*7?"), QStringLiteral("aac"), QStringLiteral("News Talk 24 7 2026-03-07 21.05.aac")},
        {QStringLiteral("../../etc/passwd"), QStringLiteral("vorbis"), QStringLiteral("etc passwd 2026-03-07 21.05.ogg")},
        {QStringLiteral("<b>粗体</b>\n\t台"), QStringLiteral("opus"), QStringLiteral("b 粗体 b 台 2026-03-07 21.05.opus")},
        {QStringLiteral("\u202eevil\u200b"), QStringLiteral("flac"), QStringLiteral("evil 2026-03-07 21.05.flac")},
        {QStringLiteral("..."), QStringLiteral("wmav2"), QStringLiteral("电台 2026-03-07 21.05.mka")},
        // 255 bytes at most with the longest suffix, " (9999)".
        {QString(300, u'长'), QStringLiteral("mp3"), QString(75, u'长') + QStringLiteral(" 2026-03-07 21.05.mp3")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.station.toStdString());
        const QString path = recordingPath(QStringLiteral("/music/Tonebird"), c.station, when,
                                           recordingExtension(c.codec), [](const QString &) { return false; });
        EXPECT_EQ(path, QStringLiteral("/music/Tonebird/") + c.name);
    }
}

TEST(RecordingNames, LongNamesFitAFileNamesBytesInWholeCharactersWithTheirExtension)
{
    const QDateTime when(QDate(2026, 3, 7), QTime(21, 5));
    const QString emoji = QStringLiteral("\U0001F3B5");
    const struct {
        const char *what;
        QString station;
        QString extension;
    } cases[] = {
        {"79 CJK characters", QString(79, u'晴'), QStringLiteral("mp3")},
        {"100 CJK characters", QString(100, u'晴'), QStringLiteral("opus")},
        {"emoji", emoji.repeated(60), QStringLiteral("flac")},
        {"accented", QStringLiteral("e\u0301").repeated(60), QStringLiteral("mka")},
        {"mixed", QStringLiteral("台") + emoji.repeated(70), QStringLiteral("aac")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QSet<QString> taken;
        for (int n = 0; n < 3; ++n) {
            const QString path = recordingPath(QStringLiteral("/m"), c.station, when, c.extension,
                                               [&](const QString &p) { return taken.contains(p); });
            taken.insert(path);
            const QString name = path.mid(3);
            EXPECT_LE(name.toUtf8().size(), 255) << name.toStdString();
            EXPECT_TRUE(name.endsWith(u'.' + c.extension));
            EXPECT_FALSE(name.contains(QChar::ReplacementCharacter));
            EXPECT_EQ(QString::fromUtf8(name.toUtf8()), name); // no half of a pair
            EXPECT_TRUE(c.station.startsWith(name.section(QStringLiteral(" 2026"), 0, 0)));
        }
    }
}

TEST(RecordingNames, ANameInUseIsNeverTakenAgain)
{
    const QDateTime when(QDate(2026, 3, 7), QTime(21, 5));
    QSet<QString> taken{QStringLiteral("/m/台 2026-03-07 21.05.mp3"), QStringLiteral("/m/台 2026-03-07 21.05 (2).mp3")};
    const QString path = recordingPath(QStringLiteral("/m"), QStringLiteral("台"), when, QStringLiteral("mp3"),
                                       [&](const QString &p) { return taken.contains(p); });
    EXPECT_EQ(path, QStringLiteral("/m/台 2026-03-07 21.05 (3).mp3"));
}

class RecorderTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    FakeMediaPlayer player;

    void SetUp() override
    {
        player.setURL(QStringLiteral("http://radio.example/live"));
        player.playbackState = PlaybackState::Playing;
        player.codec = QStringLiteral("mp3");
        player.recorded = QByteArray("ID3\x04", 4);
    }
};

TEST_F(RecorderTest, RecordsIntoANewFileAndStopsWhenPlaybackStopsOrTheStationChanges)
{
    const QString folder = dir.filePath(QStringLiteral("Music/Tonebird"));
    Recorder recorder(player, folder);
    for (const auto &end : std::initializer_list<std::function<void()>>{
             [this] { player.playbackState = PlaybackState::Stopped; },
             [this] { player.playbackState = PlaybackState::Failed; },
             [this] { player.playbackState = PlaybackState::Reconnecting; },
             [this] { player.setURL(QStringLiteral("http://radio.example/other")); }}) {
        player.playbackState = PlaybackState::Playing;
        player.setURL(QStringLiteral("http://radio.example/live"));
        ASSERT_TRUE(recorder.start(QStringLiteral("晴岚")));
        EXPECT_TRUE(recorder.text().startsWith(QStringLiteral("录音中 00:0")));
        EXPECT_TRUE(player.recordingTo.startsWith(folder + QStringLiteral("/晴岚 ")));
        EXPECT_TRUE(QFile::exists(player.recordingTo));
        end();
        emit player.changed();
        EXPECT_FALSE(recorder.recording());
        EXPECT_EQ(player.recordingTo, QString());
    }
    // Four recordings in the same minute: four files.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 4);
}

TEST_F(RecorderTest, AFolderThatCannotBeWrittenIsToldAndNothingIsAskedOfThePlayer)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes into any folder";
    const QString folder = dir.filePath(QStringLiteral("Tonebird"));
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
    Recorder recorder(player, folder);
    QSignalSpy failed(&recorder, &Recorder::failed);
    EXPECT_FALSE(recorder.start(QStringLiteral("晴岚")));
    ASSERT_EQ(failed.size(), 1);
    EXPECT_TRUE(failed.at(0).at(0).toString().contains(QStringLiteral("不能写入")));
    EXPECT_TRUE(player.calls.filter(QStringLiteral("record")).isEmpty());
    ::chmod(QFile::encodeName(folder).constData(), 0755);
}

TEST_F(RecorderTest, NothingPlayingIsToldAndAFailingEngineLeavesNoFileBehind)
{
    Recorder recorder(player, dir.path());
    QSignalSpy failed(&recorder, &Recorder::failed);
    player.playbackState = PlaybackState::Connecting;
    EXPECT_FALSE(recorder.start(QStringLiteral("台")));
    player.playbackState = PlaybackState::Playing;
    player.canRecord = false;
    EXPECT_FALSE(recorder.start(QStringLiteral("台")));
    EXPECT_EQ(failed.size(), 2);
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());

    // The engine could not write on: stopped, told, the file kept.
    player.canRecord = true;
    ASSERT_TRUE(recorder.start(QStringLiteral("台")));
    emit player.recordingFailed();
    EXPECT_FALSE(recorder.recording());
    EXPECT_EQ(failed.size(), 3);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1);
}

// ---- what the core decides ----------------------------------------------------

class CoreDecides : public ::testing::Test {
protected:
    std::unique_ptr<PlayerCore> newCore(SettingsFile file)
    {
        return std::make_unique<PlayerCore>(CoreParts{
            player, view, desktop, FavoritesFile{dir.filePath(u"my.htm"_qs), u"file:///site"_qs},
            dir.filePath(u"data"_qs), std::move(file)});
    }
    void playStation(const QString &name)
    {
        core->runPlayback([&](StationBridge &b, const MainState &) { b.playStation(name, kUrl); });
    }
    // The core keeps choices beside its event loop: the value in the file
    // once it is `want`, else what it holds after a while.
    QString settled(const Setting<QString> &key, const QString &want)
    {
        QElapsedTimer waited;
        waited.start();
        QString value = settings.value(key);
        while (value != want && waited.elapsed() < 5000) {
            QThread::msleep(5);
            value = settings.value(key);
        }
        return value;
    }

    const QString kUrl = u"http://127.0.0.1:9/live.mp3"_qs;
    QTemporaryDir dir;
    FakeMediaPlayer player;
    FakeWebView view;
    FakeDesktop desktop;
    SettingsFile settings{dir.filePath(u"tonebird.conf"_qs)};
    std::unique_ptr<PlayerCore> core = newCore(settings);
};

TEST_F(CoreDecides, PlayPauseStopsWhatIsOnAndPlaysWhatIsNot)
{
    // Nothing chosen: play asks for a station and the player is left alone.
    player.calls.clear(); // the start-up volume
    core->press(Control::PlayPause);
    EXPECT_EQ(core->state().shoutinging, u"请选择电台"_qs);
    EXPECT_TRUE(player.calls.isEmpty());

    playStation(u"晴岚电台"_qs);
    ASSERT_TRUE(core->state().stopVisible);
    player.calls.clear();
    const struct {
        const char *after;
        QStringList calls;
        bool stopVisible;
    } steps[] = {
        {"playing: stops", {u"stop"_qs}, false},
        {"stopped: plays again", {u"play"_qs}, true},
        {"and stops again", {u"stop"_qs}, false},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.after);
        player.calls.clear();
        core->press(Control::PlayPause);
        EXPECT_EQ(player.calls, step.calls);
        EXPECT_EQ(core->state().stopVisible, step.stopVisible);
        EXPECT_EQ(core->state().playVisible, !step.stopVisible);
    }

    // A station that failed still shows stop: the press stops it, as the
    // button a user sees would, whatever the player says.
    core->press(Control::PlayPause);
    player.playbackState = PlaybackState::Failed;
    emit player.changed();
    player.calls.clear();
    core->press(Control::PlayPause);
    EXPECT_EQ(player.calls, QStringList{u"stop"_qs});

    // While a box of the core waits for its answer nothing is pressed.
    player.calls.clear();
    desktop.whileOpen = [this] { core->press(Control::PlayPause); };
    core->press(Control::Favorite); // asks in a box
    ASSERT_EQ(desktop.boxes.size(), 1);
    EXPECT_FALSE(player.calls.contains(u"play"_qs));
    EXPECT_FALSE(player.calls.contains(u"stop"_qs));
}

TEST_F(CoreDecides, SongNotificationsAreOffUntilTurnedOnAndKept)
{
    EXPECT_FALSE(core->songNotifications());
    QSignalSpy changed(core.get(), &PlayerCore::songNotificationsChanged);
    core->setSongNotifications(true);
    core->setSongNotifications(true); // no change, no word
    ASSERT_EQ(changed.size(), 1);
    EXPECT_TRUE(changed.at(0).at(0).toBool());
    EXPECT_TRUE(settings.value(settings::kSongNotifications));

    // The next start finds it on; turned off, it stays off.
    core = newCore(settings);
    EXPECT_TRUE(core->songNotifications());
    core->setSongNotifications(false);
    EXPECT_FALSE(newCore(settings)->songNotifications());

    // Without a settings file it holds while the core lives.
    core = newCore(SettingsFile());
    core->setSongNotifications(true);
    EXPECT_TRUE(core->songNotifications());
    EXPECT_FALSE(newCore(SettingsFile())->songNotifications());
}

TEST_F(CoreDecides, TheVolumeComesBackInFifths)
{
    // Left at each fifth, the next start finds the bar and the player there.
    for (int fifths = 0; fifths <= 5; ++fifths) {
        SCOPED_TRACE(fifths);
        for (int i = 0; i < 6; ++i)
            core->press(Control::VolumeDown);
        for (int i = 0; i < fifths; ++i)
            core->press(Control::VolumeUp);
        player.calls.clear();
        core.reset(); // the run ends, then the next one starts
        core = newCore(settings);
        EXPECT_EQ(player.calls, QStringList{u"volume:"_qs + QString::number(fifths * 20)});
        EXPECT_EQ(core->state().vomWidth, core->state().barFull * fifths / 5.0f);
        // And from there a press moves it a whole fifth.
        core->press(fifths == 5 ? Control::VolumeDown : Control::VolumeUp);
        EXPECT_EQ(player.volume(), (fifths == 5 ? 4 : fifths + 1) * 20);
    }

    // From the start volume the bar stops halfway between fifths: kept as
    // the lower one. Left alone, the start volume is not written.
    core.reset();
    settings.setValue(settings::kVolume, QString());
    core = newCore(settings);
    core->press(Control::VolumeDown); // 50 %
    EXPECT_EQ(settled(settings::kVolume, u"40"_qs), u"40"_qs);
    core->press(Control::VolumeUp); // 70 %
    EXPECT_EQ(settled(settings::kVolume, u"60"_qs), u"60"_qs);

    // What the file holds is the user's to edit: snapped to the nearest
    // fifth, and anything but a whole number is the start volume.
    const struct {
        const char *stored;
        int volume;
    } stored[] = {
        {"60", 60}, {"70", 60}, {"71", 80}, {"89", 80}, {"10", 0}, {"11", 20}, {"-40", 0}, {"250", 100},
        {" 40 ", 40}, {"99999999999999999999", 70}, {"abc", 70}, {"0.5", 70}, {"", 70}, {"40abc", 70},
    };
    for (const auto &c : stored) {
        SCOPED_TRACE(c.stored);
        core.reset();
        settings.setValue(settings::kVolume, QString::fromUtf8(c.stored));
        player.calls.clear();
        core = newCore(settings);
        EXPECT_EQ(player.calls, QStringList{u"volume:"_qs + QString::number(c.volume)});
        EXPECT_EQ(core->state().vomWidth, core->state().barFull * c.volume / 100.0f);
    }
}

TEST_F(CoreDecides, TheLastStationPlaysAtStartOnlyWhenAskedAndARadioAddress)
{
    playStation(u"晴岚电台"_qs);
    EXPECT_EQ(settled(settings::kLastStationAddress, kUrl), kUrl);
    EXPECT_EQ(settings.value(settings::kLastStationName), u"晴岚电台"_qs);

    const struct {
        const char *what;
        bool resume;
        QString address;
        bool plays;
    } cases[] = {
        {"on", true, kUrl, true},
        {"off", false, kUrl, false},
        {"a local file", true, u"file:///etc/passwd"_qs, false},
        {"no host", true, u"http://"_qs, false},
        {"the engine's own source", true, u"av://lavfi:sine"_qs, false},
        {"a line break", true, kUrl + u"\nx"_qs, false},
        {"garbage", true, u"\u0001;rm -rf ~"_qs, false},
        {"nothing kept", true, QString(), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        core.reset();
        settings.setValue(settings::kResumeAtStart, c.resume);
        settings.setValue(settings::kLastStationAddress, c.address);
        player.calls.clear();
        core = newCore(settings);
        EXPECT_EQ(core->resumeAtStart(), c.resume);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        EXPECT_EQ(player.calls.contains(u"url:"_qs + c.address), c.plays) << player.calls.join(u' ').toStdString();
        EXPECT_EQ(player.calls.contains(u"play"_qs), c.plays);
        EXPECT_EQ(core->state().curUrl, c.plays ? c.address : QString());
        EXPECT_EQ(core->state().curName, c.plays ? u"晴岚电台"_qs : QString());
    }

    // A station chosen by then stays; one given to the start (an address
    // on the command line) plays in place of the last one, whenever it comes.
    const QString other = u"http://127.0.0.1:9/other.mp3"_qs;
    for (const bool given : {false, true}) {
        SCOPED_TRACE(given ? "given" : "chosen");
        core.reset();
        settings.setValue(settings::kLastStationAddress, kUrl);
        player.calls.clear();
        core = newCore(settings);
        if (given) {
            core->stationGivenAtStart();
            QCoreApplication::processEvents();
        }
        core->runPlayback([&](StationBridge &b, const MainState &) { b.playStation(u"别台"_qs, other); });
        QCoreApplication::processEvents();
        EXPECT_FALSE(player.calls.contains(u"url:"_qs + kUrl));
        EXPECT_EQ(core->state().curUrl, other);
        EXPECT_EQ(settled(settings::kLastStationAddress, other), other);
    }
}

TEST_F(CoreDecides, TheSongToCopyIsWhatPlaysOnOneLine)
{
    EXPECT_EQ(core->songToCopy(), QString()); // nothing chosen
    const struct {
        const char16_t *station;
        const char16_t *streamTitle;
        const char16_t *copied;
    } cases[] = {
        {u"晴岚电台", u"第一首 - 晴岚", u"晴岚电台 — 第一首 - 晴岚"},
        {u"晴岚电台", u"", u"晴岚电台"},
        {u"台\n名", u"歌\u2028名\t", u"台 名 — 歌 名"},
    };
    for (const auto &c : cases) {
        playStation(QString::fromUtf16(c.station));
        player.playbackState = PlaybackState::Playing;
        player.streamTitle = QString::fromUtf16(c.streamTitle);
        emit player.changed();
        EXPECT_EQ(core->songToCopy(), QString::fromUtf16(c.copied));
    }
    // A page's stop keeps the station chosen: its name is still there to copy.
    player.streamTitle.clear();
    player.playbackState = PlaybackState::Idle;
    emit player.changed();
    EXPECT_FALSE(core->songToCopy().isEmpty());
}

TEST_F(RecorderTest, AStationWithALongNameIsRecorded)
{
    Recorder recorder(player, dir.path());
    QSignalSpy failed(&recorder, &Recorder::failed);
    ASSERT_TRUE(recorder.start(QString(90, u'晴'))) << (failed.isEmpty() ? std::string()
                                                          : failed.at(0).at(0).toString().toStdString());
    EXPECT_TRUE(QFile::exists(player.recordingTo));
    recorder.stop();
}

TEST_F(RecorderTest, EmptyRecordingsAreRemovedWhenTheyEndAndAtTheNextStart)
{
    // A recording that never got a byte, ended: no file left.
    player.recorded.clear();
    {
        Recorder recorder(player, dir.path());
        ASSERT_TRUE(recorder.start(QStringLiteral("台")));
        const QString path = player.recordingTo;
        EXPECT_TRUE(QFile::exists(path));
        recorder.stop();
        EXPECT_FALSE(QFile::exists(path));
        // Started again at once, under the same name: the later look at the
        // one before leaves the new file alone while it records.
        ASSERT_TRUE(recorder.start(QStringLiteral("台")));
        ASSERT_EQ(player.recordingTo, path);
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 3500)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        EXPECT_TRUE(QFile::exists(path));
        recorder.stop();
    }
    // What a killed program left: only empty files named as recordings go.
    const auto make = [this](const QString &name, const QByteArray &bytes) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    };
    const QString empty = make(QStringLiteral("晴岚 2026-03-07 21.05.mp3"), {});
    const QString emptySecond = make(QStringLiteral("晴岚 2026-03-07 21.05 (2).ogg"), {});
    const QString kept = make(QStringLiteral("晴岚 2026-03-07 21.06.mp3"), "ID3");
    const QString notOurs = make(QStringLiteral("notes.mp3"), {});
    Recorder next(player, dir.path());
    EXPECT_FALSE(QFile::exists(empty));
    EXPECT_FALSE(QFile::exists(emptySecond));
    EXPECT_TRUE(QFile::exists(kept));
    EXPECT_TRUE(QFile::exists(notOurs));
}

// --record from a later start, again and again with nothing playing: each
// is answered with why, for the terminal, and no box opens in the player.
// A recording that fails later, with no one asking, is told in a box.
TEST(PlayerCommands, AFailedRecordingAnswersTheCommandNotABox)
{
    QTemporaryDir dir;
    FakeMediaPlayer player;
    FakeWebView view;
    FakeDesktop desktop;
    PlayerCore core{CoreParts{player, view, desktop, FavoritesFile{dir.filePath(u"f.htm"_qs), u"file:///s"_qs},
                              dir.filePath(u"Tonebird"_qs)}};
    PlayerTools tools(core, player, core.boxes(), dir.filePath(u"Music"_qs), SettingsFile());
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE(tools.handle({RemoteCommand::Record, 0}).failure.contains(u"没有正在播放的电台"_qs)) << i;
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(desktop.boxes.isEmpty());
    EXPECT_FALSE(tools.recorder().recording());
    EXPECT_EQ(tools.handle({RemoteCommand::VolumeUp, 0}).failure, QString());

    // The tray's item: a box, once its handler has returned.
    tools.toggleRecording();
    EXPECT_TRUE(desktop.boxes.isEmpty());
    runUntil([&] { return !desktop.boxes.isEmpty(); });
    ASSERT_EQ(desktop.boxes.size(), 1);
    EXPECT_EQ(desktop.boxes.at(0).title, u"录音"_qs);
}

// --record names the file it records into, and where it was saved once it
// ends; the tray's tooltip keeps where the last one went until the next.
TEST(PlayerCommands, ARecordingsFileIsNamedOnTheCommandLineAndInTheTooltip)
{
    QTemporaryDir dir;
    FakeMediaPlayer player;
    FakeWebView view;
    FakeDesktop desktop;
    PlayerCore core{CoreParts{player, view, desktop, FavoritesFile{dir.filePath(u"f.htm"_qs), u"file:///s"_qs},
                              dir.filePath(u"Tonebird"_qs)}};
    PlayerTools tools(core, player, core.boxes(), dir.filePath(u"Music"_qs), SettingsFile());
    QSignalSpy saved(&tools, &PlayerTools::recordingSaved);
    player.setURL(u"http://radio.example/live"_qs);
    player.playbackState = PlaybackState::Playing;
    player.codec = u"mp3"_qs;
    player.recorded = QByteArray("\xff\xfb\x90\x64", 4) + QByteArray(413, 'a');

    const RemoteAnswer started = tools.handle({RemoteCommand::Record, 0});
    const QString path = tools.recorder().path();
    EXPECT_EQ(started.failure, QString());
    EXPECT_EQ(started.note, u"正在录音到："_qs + path);
    const RemoteAnswer ended = tools.handle({RemoteCommand::Record, 0});
    EXPECT_EQ(ended.note, u"录音已保存："_qs + path);
    runUntil([&] { return !saved.isEmpty(); });
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved.at(0).at(0).toString(), path);
    EXPECT_EQ(tools.statusLines(), QStringList{u"录音已保存："_qs + path});
    // Recording again: the tooltip says so instead.
    ASSERT_TRUE(tools.handle({RemoteCommand::Record, 0}).failure.isEmpty());
    ASSERT_EQ(tools.statusLines().size(), 1);
    EXPECT_TRUE(tools.statusLines().at(0).startsWith(u"录音中"_qs));
    EXPECT_TRUE(desktop.boxes.isEmpty());
}

// A later start that rewrote the favorites (an import) says so: a favorites
// page that is shown is shown anew, another page is left; the core tells
// whoever listens (the media controls, 整理收藏). A page changed with no word
// is noticed at the core's next tick.
TEST(PlayerCommands, FavoritesChangedElsewhereShowTheShownPageAnew)
{
    QTemporaryDir dir;
    FakeMediaPlayer player;
    FakeWebView view;
    FakeDesktop desktop;
    const FavoritesFile favorites{dir.filePath(u"f.htm"_qs), u"file:///s"_qs};
    PlayerCore core{CoreParts{player, view, desktop, favorites, dir.path()}};
    PlayerTools tools(core, player, core.boxes(), dir.filePath(u"Music"_qs), SettingsFile());
    QSignalSpy changed(&core, &PlayerCore::favoritesChanged);

    core.press(Control::DefaultList);
    const qsizetype before = view.navigations.size();
    EXPECT_EQ(tools.handle({RemoteCommand::FavoritesChanged, 0}).failure, QString());
    EXPECT_EQ(view.navigations.size(), before); // the catalogue stays

    core.press(Control::MyFavorites);
    ASSERT_EQ(view.navigations.last(), favorites.path);
    changed.clear();
    ASSERT_TRUE(AppendFavoritesItem(favorites, u"晴岚"_qs, u"http://a.example/"_qs, tipHeading()).ok);
    EXPECT_EQ(tools.handle({RemoteCommand::FavoritesChanged, 0}).failure, QString());
    EXPECT_EQ(view.navigations.size(), before + 2);
    EXPECT_EQ(view.navigations.last(), favorites.path);
    EXPECT_EQ(changed.size(), 1);

    // No word: the next tick notices the new size.
    ASSERT_TRUE(AppendFavoritesItem(favorites, u"第二"_qs, u"http://b.example/"_qs, tipHeading()).ok);
    core.runPlayback([](StationBridge &b, const MainState &) { b.statusTick(); });
    EXPECT_EQ(changed.size(), 2);
    core.runPlayback([](StationBridge &b, const MainState &) { b.statusTick(); });
    EXPECT_EQ(changed.size(), 2); // unchanged: nothing said
}

// An import handed over by a later start is merged by the player, between
// its own writes of the page: what was added before and after stays, the
// import's rules hold, the shown page is shown anew, and the summary is the
// answer.
TEST(PlayerCommands, AnImportHandedOverIsMergedBetweenThePlayersOwnWrites)
{
    QTemporaryDir dir;
    FakeMediaPlayer player;
    FakeWebView view;
    FakeDesktop desktop;
    const FavoritesFile favorites{dir.filePath(u"f.htm"_qs), u"file:///s"_qs};
    PlayerCore core{CoreParts{player, view, desktop, favorites, dir.path()}};
    PlayerTools tools(core, player, core.boxes(), dir.filePath(u"Music"_qs), SettingsFile());
    QSignalSpy changed(&core, &PlayerCore::favoritesChanged);
    const auto add = [&core](const QString &name, const QString &address) {
        bool saved = false;
        core.addStation(name, address, [&saved](bool ok) { saved = ok; });
        return saved;
    };

    ASSERT_TRUE(add(u"甲台"_qs, u"http://a.example/"_qs));
    core.press(Control::MyFavorites);
    const qsizetype shown = view.navigations.size();
    RemoteRequest request{RemoteCommand::ImportFavorites, 0};
    request.imported.entries = {
        {u"乙台 (FM)"_qs, u"http://b.example/"_qs}, {u"甲台又一个"_qs, u"http://a.example/"_qs},
        {u"本机"_qs, u"file:///etc/passwd"_qs},     {u"\x1b]0;x"_qs, u"http://c.example/"_qs},
        {u"乙台重复"_qs, u"http://b.example/"_qs},
    };
    request.imported.overlong = 1;
    request.imported.unread = 2;
    changed.clear();
    const RemoteAnswer answer = tools.handle(request);
    EXPECT_EQ(answer.failure, QString());
    EXPECT_TRUE(answer.note.startsWith(u"已导入 2 个电台，跳过 4 个：一行太长 1 个，已在收藏中 2 个，不是网络电台地址 1 个"_qs)) << answer.note.toStdString();
    EXPECT_TRUE(answer.note.contains(u"另有 2 个电台"_qs)) << answer.note.toStdString();
    EXPECT_EQ(view.navigations.size(), shown + 1);
    EXPECT_EQ(changed.size(), 1);
    ASSERT_TRUE(add(u"丙台"_qs, u"http://d.example/"_qs));
    const QList<PlaylistEntry> kept{{u"甲台"_qs, u"http://a.example/"_qs},
                                    {u"乙台 （FM）"_qs, u"http://b.example/"_qs},
                                    {u"]0;x"_qs, u"http://c.example/"_qs}, // no escape of a terminal's
                                    {u"丙台"_qs, u"http://d.example/"_qs}};
    EXPECT_EQ(readFavoriteStations(favorites), kept);

    // Nothing new: nothing rewritten, nothing said.
    changed.clear();
    EXPECT_TRUE(tools.handle(request).note.startsWith(u"已导入 0 个电台，跳过 6 个"_qs));
    EXPECT_EQ(changed.size(), 0);

    // A page that cannot be read: the import fails, and says why.
    const FavoritesFile folder{dir.path(), u"file:///s"_qs};
    PlayerCore elsewhere{CoreParts{player, view, desktop, folder, dir.path()}};
    PlayerTools otherTools(elsewhere, player, elsewhere.boxes(), dir.filePath(u"Music"_qs), SettingsFile());
    EXPECT_TRUE(otherTools.handle(request).failure.startsWith(u"导入失败："_qs));
}

// A box asked for while another is open waits for it, and opens from the
// event loop once it has closed: never inside it.
TEST(PlayerCommands, ABoxAskedForUnderAnotherOpensAfterIt)
{
    FakeDesktop desktop;
    BoxGate gate(desktop);
    desktop.whileOpen = [&] {
        EXPECT_EQ(gate.messageBox(u"录音已停止"_qs, u"录音"_qs, BoxStyle::Warning), kAnswerOk);
        EXPECT_EQ(desktop.boxes.size(), 1);
    };
    gate.messageBox(u"删除失败"_qs, u"删除失败"_qs, BoxStyle::Warning);
    EXPECT_EQ(gate.waiting(), 1u);
    runUntil([&] { return desktop.boxes.size() == 2; });
    ASSERT_EQ(desktop.boxes.size(), 2);
    EXPECT_EQ(desktop.boxes.at(1).title, u"录音"_qs);
    EXPECT_EQ(gate.waiting(), 0u);
}

} // namespace
} // namespace tonebird

int main(int argc, char **argv)
{
    qputenv("TONEBIRD_SLEEP_MINUTE_MS", QByteArray::number(tonebird::kTestMinuteMs));
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
