// What the desktop is told about the current station (media controls and
// tooltips), and the desktop's media controls carried out by the panel's
// handlers, over fakes of the platform.

#include "core/bridge/nowplaying.h"
#include "core/bridge/stationbridge.h"
#include "core/panel/startup.h"
#include "tests/support/fakes.h"
#include "tests/unit/testsupport.h"

#include <QTextDocument>

#include <gtest/gtest.h>

#include <limits>

namespace tonebird {
namespace {

// One root serves both the bridge's favorites file and the page URL that titleChange receives in
// the feed test, so both name the same site.
const QString kSiteRoot = QStringLiteral("file:///site");
// The tray tooltip's heading: trayToolTip returns it alone when there is nothing to say of a
// station, else it adds a newline and one line.
const QString kTip = QStringLiteral("TONEBIRD 网络收音机");
const QString kUrl = QStringLiteral("http://radio.example/live.mp3");
// A second stream, used only to show that switching to another URL gives a new track number.
const QString kOtherUrl = QStringLiteral("http://radio.example/other.mp3");

// The panel as the main window keeps it, its handlers, and fakes behind them:
// what the desktop sees of it.
class DesktopView : public ::testing::Test {
protected:
    // The panel fields that the bridge and nowPlayingOf read. Within one test, looped cases share
    // this object, so each case sets every field it depends on.
    MainState state;
    // Playback state and stream title are set by hand here; the fake records play and stop
    // requests in calls and can emit changed.
    FakeMediaPlayer player;
    FakeWebView view;
    FakeDesktop desktop;
    // Declared after the members it takes, because members are built in declaration order and the
    // bridge must get objects that already exist.
    StationBridge bridge{state, player, view, desktop,
                         FavoritesFile{QStringLiteral("/nonexistent/myradio_2012.htm"), kSiteRoot}};
};

TEST_F(DesktopView, StatusIsPlayingOnlyWhileThePlayerIsBusyWithAStation)
{
    // Only Idle, Stopped and Failed read as Stopped; connecting, buffering and reconnecting count
    // as Playing, since the player is still busy with the station.
    const std::pair<PlaybackState, const char *> cases[] = {
        {PlaybackState::Idle, "Stopped"},       {PlaybackState::Connecting, "Playing"},
        {PlaybackState::Buffering, "Playing"},  {PlaybackState::Playing, "Playing"},
        {PlaybackState::Reconnecting, "Playing"}, {PlaybackState::Stopped, "Stopped"},
        {PlaybackState::Failed, "Stopped"},
    };
    // A URL is set so that every status is judged with a station chosen.
    state.curUrl = kUrl;
    for (const auto &[playback, status] : cases) {
        player.playbackState = playback;
        // The enum is streamed as an int so that a failing case names its state.
        EXPECT_EQ(nowPlayingOf(state, player, 1).status, QString::fromLatin1(status))
            << static_cast<int>(playback);
    }
}

TEST_F(DesktopView, DescribesTheCurrentStation)
{
    struct Case {
        const char *what;
        QString url, name, streamTitle;
        bool hasStation;
        QString title;
    };
    // An empty URL means no station, whatever name the panel shows. A name cleared by a page makes
    // the URL the title.
    const Case cases[] = {
        {"nothing chosen yet", {}, QStringLiteral("请选择电台"), {}, false, {}},
        {"a station without a title of its own", kUrl, QStringLiteral("中国之声"), {}, true,
         QStringLiteral("中国之声")},
        {"a station that names what it plays", kUrl, QStringLiteral("中国之声"),
         QStringLiteral("测试歌曲 - 晴岚"), true, QStringLiteral("测试歌曲 - 晴岚")},
        {"a station whose name a page cleared", kUrl, {}, {}, true, kUrl},
    };
    for (const Case &c : cases) {
        state.curUrl = c.url;
        state.shoutinging = c.name;
        player.streamTitle = c.streamTitle;
        // The number 7 becomes the last segment of the track id when there is a station; without
        // one, the id is the NoTrack path.
        const NowPlaying now = nowPlayingOf(state, player, 7);
        EXPECT_EQ(now.hasStation, c.hasStation) << c.what;
        EXPECT_EQ(now.title, c.title) << c.what;
        // Stream title and album are blank when no station is chosen.
        EXPECT_EQ(now.streamTitle, c.hasStation ? c.streamTitle : QString()) << c.what;
        EXPECT_EQ(now.album, c.hasStation ? c.name : QString()) << c.what;
        EXPECT_EQ(now.url, c.url) << c.what;
        EXPECT_EQ(now.trackId, c.hasStation ? QStringLiteral("/org/mpris/MediaPlayer2/tonebird/station/7")
                                            : QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack"))
            << c.what;
    }
}

TEST_F(DesktopView, VolumeIsTheBarsShareOfItsFullWidth)
{
    // Volume is the width divided by the full 1980: 1584/1980 = 0.8 and 792/1980 = 0.4. A bar
    // wider than full, such as 2376, gives 1.2, which is capped at 1.0.
    const std::pair<float, double> cases[] = {{1980, 1.0}, {1584, 0.8}, {792, 0.4}, {0, 0.0}, {2376, 1.0}};
    for (const auto &[width, volume] : cases) {
        state.vomWidth = width;
        EXPECT_DOUBLE_EQ(nowPlayingOf(state, player, 0).volume, volume) << width;
    }
}

// ---- the feed -------------------------------------------------------------------

TEST_F(DesktopView, FeedNumbersEveryNewStationAndSpeaksOnlyOfChanges)
{
    // The feed reads the same state and player that the bridge changes, so bridge calls show up at
    // the next refresh.
    NowPlayingFeed feed(state, player);
    QList<std::pair<NowPlaying, NowPlaying>> said; // (now, before)
    QObject::connect(&feed, &NowPlayingFeed::changed,
                     [&](const NowPlaying &now, const NowPlaying &before) { said.append({now, before}); });
    // Before any refresh, the feed describes no station.
    EXPECT_FALSE(feed.current().hasStation);

    const auto playStation = [&](const QString &url) {
        // A title of this form is what makes the bridge choose a station; the feed then learns of
        // it only when refresh is called.
        bridge.titleChange(QStringLiteral("VB:test('中国之声','%1')").arg(url), homeUrl(kSiteRoot));
        feed.refresh();
    };
    // Station numbers count from 1 in the order that stations are switched to.
    const auto trackOf = [](int n) { return QStringLiteral("/org/mpris/MediaPlayer2/tonebird/station/%1").arg(n); };

    playStation(kUrl);
    // The first station gives one signal, whose before value still has no station.
    ASSERT_EQ(said.size(), 1);
    EXPECT_EQ(feed.current().trackId, trackOf(1));
    EXPECT_EQ(said.at(0).first, feed.current());
    EXPECT_FALSE(said.at(0).second.hasStation);

    // Nothing new: nothing said.
    feed.refresh();
    // Refreshing with nothing changed emits nothing.
    feed.refresh();
    EXPECT_EQ(said.size(), 1);

    // The player speaks for itself: its state and the stream's title.
    player.playbackState = PlaybackState::Playing;
    // The feed follows the player's changed signal itself, with no refresh call needed.
    emit player.changed();
    ASSERT_EQ(said.size(), 2);
    EXPECT_EQ(feed.current().status, QStringLiteral("Playing"));
    player.streamTitle = QStringLiteral("新闻");
    emit player.changed();
    ASSERT_EQ(said.size(), 3);
    EXPECT_EQ(feed.current().title, QStringLiteral("新闻"));
    // A new stream title is not a new station, so it keeps number 1.
    EXPECT_EQ(feed.current().trackId, trackOf(1));

    // The same station again keeps its number; another one, or going back,
    // is a new one.
    playStation(kUrl);
    // Choosing the station already playing keeps its number.
    EXPECT_EQ(feed.current().trackId, trackOf(1));
    playStation(kOtherUrl);
    EXPECT_EQ(feed.current().trackId, trackOf(2));
    playStation(kUrl);
    // Going back to the first URL gives 3, not 1: numbers count switches, not distinct URLs.
    EXPECT_EQ(feed.current().trackId, trackOf(3));

    // The volume buttons change it too.
    const qsizetype before = said.size();
    // One press of the down button changes the reported volume, which costs exactly one more
    // signal.
    bridge.volumeDownClicked();
    feed.refresh();
    EXPECT_EQ(said.size(), before + 1);
    EXPECT_DOUBLE_EQ(feed.current().volume, 0.8);
}

// ---- the desktop's media controls --------------------------------------------------

enum class Wish { Play, Stop, PlayPause };

TEST_F(DesktopView, MediaControlsPressWhatAUserWouldPress)
{
    struct Case {
        const char *what;
        Wish wish;
        QString url;
        PlaybackState playback;
        bool playShows; // else the stop button shows
        QStringList calls;
        bool playShowsAfter;
        QString nameAfter;
    };
    // These lists are the exact sequences of calls the fake player must record.
    const QStringList none;
    const QStringList play{QStringLiteral("play")};
    const QStringList stop{QStringLiteral("stop")};
    const QStringList stopPlay{QStringLiteral("stop"), QStringLiteral("play")};
    const QString name = QStringLiteral("中国之声");
    // Play after a failure, with the stop button still showing, calls stop and then play. Play
    // with no station, or while playback is already under way, calls nothing.
    const Case cases[] = {
        {"play without a station does nothing (the play button would complain)", Wish::Play, {},
         PlaybackState::Idle, true, none, true, name},
        {"play a stopped station", Wish::Play, kUrl, PlaybackState::Stopped, true, play, false, name},
        {"play while playing", Wish::Play, kUrl, PlaybackState::Playing, false, none, false, name},
        {"play while connecting", Wish::Play, kUrl, PlaybackState::Connecting, false, none, false, name},
        {"play after a failure, the stop button still showing", Wish::Play, kUrl, PlaybackState::Failed,
         false, stopPlay, false, name},
        {"stop while playing", Wish::Stop, kUrl, PlaybackState::Playing, false, stop, true, name},
        {"stop while reconnecting", Wish::Stop, kUrl, PlaybackState::Reconnecting, false, stop, true, name},
        {"stop when the play button shows", Wish::Stop, kUrl, PlaybackState::Stopped, true, none, true, name},
        {"toggle while buffering stops", Wish::PlayPause, kUrl, PlaybackState::Buffering, false, stop, true,
         name},
        {"toggle while stopped plays", Wish::PlayPause, kUrl, PlaybackState::Stopped, true, play, false, name},
        {"toggle without a station does nothing", Wish::PlayPause, {}, PlaybackState::Idle, true, none, true,
         name},
    };
    for (const Case &c : cases) {
        state.curUrl = c.url;
        state.shoutinging = name;
        // Exactly one of the two buttons shows on entry; the same rule is checked after every
        // wish.
        state.playVisible = c.playShows;
        state.stopVisible = !c.playShows;
        player.playbackState = c.playback;
        player.calls.clear();
        // Each wish goes to its own handler; stop needs no player argument.
        switch (c.wish) {
        case Wish::Play:
            playFromDesktop(bridge, state, player);
            break;
        case Wish::Stop:
            stopFromDesktop(bridge, state);
            break;
        case Wish::PlayPause:
            playPauseFromDesktop(bridge, state, player);
            break;
        }
        EXPECT_EQ(player.calls, c.calls) << c.what;
        EXPECT_EQ(state.playVisible, c.playShowsAfter) << c.what;
        EXPECT_NE(state.playVisible, state.stopVisible) << c.what;
        // No control ever changes the station's name.
        EXPECT_EQ(state.shoutinging, c.nameAfter) << c.what;
    }
}

TEST_F(DesktopView, VolumeFromTheDesktopGoesToTheNearestFifthByTheButtons)
{
    struct Case {
        float fromWidth; // twips of the 1980-twip bar
        double fraction;
        const char *presses; // what the buttons alone would need
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The fraction goes to the nearest fifth and is capped to 0–1. From 1980, 0.39 becomes 0.4:
    // three steps of 396 down reach 792. The fraction 0.5 becomes 0.6, two steps. A NaN asks for
    // nothing. From 1386 (0.7), 0.4 goes down four steps to silence, then up two.
    const Case cases[] = {
        {1980, 0.0, "-----"}, {1980, 0.4, "---"}, {1980, 0.39, "---"}, {1980, 0.5, "--"},
        {1980, 0.69, "--"},   {0, 1.0, "+++++"},  {792, 0.2, "-"},     {792, 0.45, ""},
        {1188, 1.7, "++"},    {1188, -0.3, "---"}, {1188, inf, "++"},  {1188, -inf, "---"},
        {1188, nan, ""},
        // The start-up volume, 70 %, lies between two fifths: the bar gets to
        // a fifth by way of silence.
        {1386, 0.4, "----++"}, {1386, 0.8, "----++++"}, {1386, 0.0, "----"}, {1386, 0.7, ""},
        // Past the end (up from 90 %): + puts it at the end first.
        {2178, 0.6, "+--"}, {2178, 1.0, "+"},
    };
    for (const Case &c : cases) {
        // Where the buttons alone get from the same start.
        MainState refState;
        FakeMediaPlayer refPlayer;
        StationBridge refBridge{refState, refPlayer, view, desktop,
                                FavoritesFile{QStringLiteral("/nonexistent/x.htm"), kSiteRoot}};
        // Both panels start at the same width, so only the route taken differs.
        state.vomWidth = refState.vomWidth = c.fromWidth;
        player.calls.clear();
        for (const char *press = c.presses; *press; ++press) {
            if (*press == '+')
                refBridge.volumeUpClicked();
            else
                refBridge.volumeDownClicked();
        }

        // The desktop route must match the button route in both the final width and the player
        // calls. Exact float equality means the same steps were taken, not just a close result.
        setVolumeFromDesktop(bridge, state, c.fraction);
        EXPECT_EQ(state.vomWidth, refState.vomWidth) << c.fromWidth << " → " << c.fraction;
        EXPECT_EQ(player.calls, refPlayer.calls) << c.fromWidth << " → " << c.fraction;
    }
}

// ---- tooltips ---------------------------------------------------------------------

TEST_F(DesktopView, TooltipsNameTheStationAndWhatItPlays)
{
    struct Case {
        const char *what;
        QString url, name, streamTitle;
        // An empty line means the tray tip is the heading alone and the station tip is its heading
        // alone.
        QString line; // the line under the heading; "" for none
    };
    // A newline inside a name turns into a space and a trailing tab is dropped. A name made only
    // of invisible characters counts as no line.
    const Case cases[] = {
        {"nothing chosen", {}, QStringLiteral("请选择电台"), {}, {}},
        {"a station", kUrl, QStringLiteral("中国之声"), {}, QStringLiteral("中国之声")},
        {"a station and its title", kUrl, QStringLiteral("中国之声"), QStringLiteral("测试歌曲 - 晴岚"),
         QStringLiteral("中国之声 — 测试歌曲 - 晴岚")},
        {"a title without a name", kUrl, {}, QStringLiteral("新闻"), QStringLiteral("新闻")},
        {"line breaks in a name", kUrl, QStringLiteral("中国\n之声\t"), {}, QStringLiteral("中国 之声")},
        // Direction overrides, isolates and invisible characters would show
        // "evil" as "live", or hide what a title is.
        {"direction override in a title", kUrl, QStringLiteral("台"), QStringLiteral("\u202Eevil\u202C"),
         QStringLiteral("台 — evil")},
        {"isolates and marks in a name", kUrl, QStringLiteral("\u2066中国\u200F之声\u2069\u061C"), {},
         QStringLiteral("中国之声")},
        {"zero widths and byte order marks", kUrl, QStringLiteral("\uFEFF中\u200B国"),
         QStringLiteral("新\u200D闻\u200C\u200E"), QStringLiteral("中国 — 新闻")},
        {"only invisible characters", kUrl, QStringLiteral("\u200B\u202E"), {}, {}},
    };
    for (const Case &c : cases) {
        state.curUrl = c.url;
        state.shoutinging = c.name;
        player.streamTitle = c.streamTitle;
        const NowPlaying now = nowPlayingOf(state, player, 1);
        EXPECT_EQ(trayToolTip(kTip, now), c.line.isEmpty() ? kTip : kTip + u'\n' + c.line) << c.what;
        EXPECT_EQ(stationToolTip(now),
                  c.line.isEmpty() ? QStringLiteral("正在收听") : QStringLiteral("正在收听\n") + c.line)
            << c.what;
        // The media controls show the same names.
        for (const QString &field : {now.title, now.album, now.streamTitle}) {
            // Direction overrides, zero widths and byte order marks are Other_Format characters,
            // so none may reach the media-control fields.
            for (const QChar ch : field)
                EXPECT_NE(ch.category(), QChar::Other_Format) << c.what;
        }
    }
}

TEST_F(DesktopView, TooltipsCutLongTitlesAndShowMarkupAsText)
{
    state.curUrl = kUrl;
    // A character outside the BMP takes two UTF-16 units; a cut between them would leave a lone
    // surrogate, which isValidUtf16 catches.
    const QString astral = QStringLiteral("🎵");
    const QString markup = QStringLiteral("<b>粗体</b><img src=x onerror=alert(1)>");
    struct Case {
        const char *what;
        QString name, streamTitle;
    };
    const Case cases[] = {
        {"a long title", QStringLiteral("中国之声"), QString(300, QChar(u'长'))},
        {"a title of characters outside the BMP", QStringLiteral("中国之声"), u'x' + astral.repeated(100)},
        {"a long name", QString(200, QChar(u'名')), QStringLiteral("新闻")},
        {"markup in the title", QStringLiteral("中国之声"), markup},
        {"markup in the name", markup, QStringLiteral("新闻")},
    };
    for (const Case &c : cases) {
        state.shoutinging = c.name;
        player.streamTitle = c.streamTitle;
        const NowPlaying now = nowPlayingOf(state, player, 1);
        for (const QString &tip : {trayToolTip(kTip, now), stationToolTip(now)}) {
            const QStringList lines = tip.split(u'\n');
            // Only the heading and one station line: no input may add a line of its own.
            ASSERT_EQ(lines.size(), 2) << c.what;
            // Name and title, each at most 64 characters and an ellipsis.
            EXPECT_LE(lines.at(1).size(), 65 + 3 + 65) << c.what;
            EXPECT_TRUE(tip.isValidUtf16()) << c.what;
            // Shown as plain text: what a tooltip guesses from its first line.
            EXPECT_FALSE(Qt::mightBeRichText(tip)) << c.what;
        }
        // Cutting a long name still keeps its first ten characters.
        EXPECT_TRUE(trayToolTip(kTip, now).contains(c.name.left(10))) << c.what;
    }
}

// The station label: the name and the song while the station plays it,
// the name alone otherwise; a song from the stream shown as plain text on
// one line, bounded.
TEST_F(DesktopView, StationLabelShowsTheSongOnlyWhileItPlays)
{
    const QString name = QStringLiteral("中国之声");
    struct Case {
        const char *what;
        QString url, name, streamTitle;
        PlaybackState playback;
        QString line;
    };
    // While nothing is chosen, the label shows the name alone even when a song plays. A title
    // equal to the name, ignoring case and extra spaces, adds nothing. A run of control characters
    // becomes one space and a trailing one is dropped. A 5000-character title is cut to 64
    // characters and an ellipsis.
    const Case cases[] = {
        {"nothing chosen", {}, QStringLiteral("请选择电台"), QStringLiteral("歌"), PlaybackState::Playing,
         QStringLiteral("请选择电台")},
        {"no title", kUrl, name, {}, PlaybackState::Playing, name},
        {"a title", kUrl, name, QStringLiteral("测试歌曲 - 晴岚"), PlaybackState::Playing,
         QStringLiteral("中国之声 — 测试歌曲 - 晴岚")},
        {"reconnecting keeps the song", kUrl, name, QStringLiteral("歌"), PlaybackState::Reconnecting,
         QStringLiteral("中国之声 — 歌")},
        {"the title is the name", kUrl, QStringLiteral("Radio One"), QStringLiteral(" RADIO  one "),
         PlaybackState::Playing, QStringLiteral("Radio One")},
        {"stopped", kUrl, name, QStringLiteral("歌"), PlaybackState::Stopped, name},
        {"failed", kUrl, name, QStringLiteral("歌"), PlaybackState::Failed, name},
        {"a title without a name", kUrl, {}, QStringLiteral("新闻"), PlaybackState::Playing,
         QStringLiteral("新闻")},
        {"markup stays text", kUrl, name, QStringLiteral("<b>粗</b><img src=x onerror=alert(1)>"),
         PlaybackState::Playing, QStringLiteral("中国之声 — <b>粗</b><img src=x onerror=alert(1)>")},
        {"control characters", kUrl, name, QStringLiteral("歌\x01\x07名\x1b[31m\r\n尾\x7f"),
         PlaybackState::Playing, QStringLiteral("中国之声 — 歌 名 [31m 尾")},
        {"direction overrides", kUrl, name, QStringLiteral("\u202Eevil\u202C"), PlaybackState::Playing,
         QStringLiteral("中国之声 — evil")},
        {"only invisible characters", kUrl, name, QStringLiteral("\u200B\u202E\x01"),
         PlaybackState::Playing, name},
        {"a very long title", kUrl, name, QString(5000, QChar(u'长')), PlaybackState::Playing,
         QStringLiteral("中国之声 — ") + QString(64, QChar(u'长')) + QChar(0x2026)},
    };
    for (const Case &c : cases) {
        state.curUrl = c.url;
        state.shoutinging = c.name;
        player.streamTitle = c.streamTitle;
        player.playbackState = c.playback;
        // The name comes from the panel, while the song and playback state come from the
        // description of what is playing.
        const QString line = songLine(state.shoutinging, nowPlayingOf(state, player, 1));
        EXPECT_EQ(line, c.line) << c.what;
        // Newlines within a title never reach the one-line label.
        EXPECT_FALSE(line.contains(u'\n')) << c.what;
    }
}

} // namespace
} // namespace tonebird
