// The main window's handlers over fakes of the platform: title commands,
// playback buttons and timers, the favorites buttons and the add dialog's OK.

#include "core/panel/startup.h"
#include "core/bridge/stationbridge.h"
#include "core/bridge/titlecommand.h"
#include "core/favorites/addstation.h"
#include "core/favorites/favoritescommands.h"
#include "core/favorites/playlistfile.h"
#include "tests/support/fakes.h"
#include "tests/unit/browsermodel.h"
#include "tests/unit/testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QStringDecoder>
#include <QUrl>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <vector>

namespace tonebird {
namespace {

using testing::expectedHeader;
using testing::kPlainHeading;
using testing::kSiteRoot;
using testing::kTipHeading;
using testing::pageBytes;
using testing::plainItemLine;
using testing::readBytes;
using testing::writeBytes;

const QString kPlay = QStringLiteral("VB:test('中国之声','mms://live/a')");
// The one-argument form, used as the stop command. The tests below show it stops the player and
// empties the name, time and status labels, but leaves curUrl and the buttons as they were.
const QString kStop = QStringLiteral("VB:test('中央')");
// The page our titles come from: the catalogue.
const QString kCatalogue = homeUrl(kSiteRoot);

// Each test gets a new temporary folder, a new state and new fakes. The bridge and the favorites
// commands are built on the same state, view, desktop and favorites file, so a row written by one
// handler is the row the other reads or deletes.
class Handlers : public ::testing::Test {
protected:
    // Order matters here. The data folder must exist before any button touches the favorites path.
    // applyLoadStep runs the start-up against the site root.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("Tonebird"))));
        applyLoadStep(state, player, kSiteRoot);
        // The load step may already have called the player. Clearing the log here means every
        // expectation on player.calls counts only the calls made by the test itself.
        player.calls.clear();
    }

    // Reads the whole favorites file as raw bytes. Tests compare it byte for byte with pageBytes
    // or with an earlier copy, so any rewrite, even an identical-looking one, would show.
    QByteArray page() const { return readBytes(favorites.path); }
    bool pageExists() const { return QFileInfo::exists(favorites.path); }
    // Line 13 of the page, the heading.
    QString heading() const
    {
        const QList<QByteArray> lines = page().split('\n');
        // Index 12 is the thirteenth line after splitting on '\n'. chopped(1) drops that line's
        // last character before the bytes are decoded as GB18030. A page with 12 lines or fewer
        // gives an empty string, so a missing heading fails the comparison instead of indexing
        // past the end.
        return lines.size() > 12 ? QStringDecoder("GB18030").decode(lines.at(12).chopped(1)) : QString();
    }

    // Members are initialised in declaration order, and the order here is relied on. dir must
    // exist before favorites takes a path inside it. state, player, view, desktop and favorites
    // must exist before bridge and commands are built from them.
    QTemporaryDir dir;
    // The path lies in the Tonebird folder that SetUp creates, but the file itself is not created.
    // Every test therefore starts with pageExists() false until some handler writes the page.
    FavoritesFile favorites{dir.filePath(QStringLiteral("Tonebird/myradio_2012.htm")), kSiteRoot};
    MainState state;
    FakeMediaPlayer player;
    FakeWebView view;
    FakeDesktop desktop;
    StationBridge bridge{state, player, view, desktop, favorites};
    FavoritesCommands commands{state, view, desktop, favorites};
};

// ---- title commands ---------------------------------------------------------

TEST_F(Handlers, PlayCommandStartsTheStationAndShowsStop)
{
    // Starting from the call log SetUp cleared, a play command stops whatever was playing, sets
    // the address and plays: three calls. The name label, curUrl and the button visibility follow,
    // and nothing is navigated.
    bridge.titleChange(kPlay, kCatalogue);
    EXPECT_EQ(state.shoutinging, QStringLiteral("中国之声"));
    EXPECT_EQ(player.calls, (QStringList{QStringLiteral("stop"), QStringLiteral("url:mms://live/a"), QStringLiteral("play")}));
    EXPECT_EQ(state.curUrl, QStringLiteral("mms://live/a"));
    EXPECT_FALSE(state.playVisible);
    EXPECT_TRUE(state.stopVisible);
    EXPECT_TRUE(view.navigations.isEmpty());

    // The same command again is carried out again.
    bridge.titleChange(kPlay, kCatalogue);
    // Repeating the command adds the same three calls again, 3 + 3 = 6, so repeated commands are
    // not collapsed. mid(3) compares the second triple with the first.
    EXPECT_EQ(player.calls.size(), 6);
    EXPECT_EQ(player.calls.mid(3), player.calls.mid(0, 3));
}

TEST_F(Handlers, OnlyOurPagesCommandOthersOnlySetTheCaption)
{
    ASSERT_TRUE(CreateFavoritesPage(favorites, tipHeading()).ok);
    ASSERT_TRUE(AppendFavoritesItem(favorites, QStringLiteral("a"), QStringLiteral("mms://x"), tipHeading()).ok);
    const QByteArray page = testing::readBytes(favorites.path);
    const QString del = QStringLiteral("VB:test('删除','a','mms://x')");

    // Another site, reached by a link: its titles are only the caption.
    for (const QString &title : {kPlay, kStop, del}) {
        // The page address is on another host. Each title, including the delete command, only
        // becomes the caption.
        bridge.titleChange(title, QStringLiteral("http://evil.test/radio.example/x.html"));
        EXPECT_EQ(state.caption, title);
    }
    // A title that no page script set (the engine's placeholder) is never a command either.
    bridge.titleChange(kPlay, QString());
    EXPECT_TRUE(player.calls.isEmpty()) << player.calls.join(u' ').toStdString();
    EXPECT_TRUE(view.navigations.isEmpty());
    // Byte equality shows that the delete title from the foreign page left the favorites file
    // untouched.
    EXPECT_EQ(testing::readBytes(favorites.path), page);
    EXPECT_TRUE(state.curUrl.isEmpty());

    // The favorites page is one of ours.
    bridge.titleChange(del, QUrl::fromLocalFile(favorites.path).toString());
    EXPECT_NE(testing::readBytes(favorites.path), page);
}

// What the log says of a page that is not ours sending commands.
struct LoggedLines {
    // Messages from the "tonebird.page" category. Warnings are kept apart from every other message
    // type, all of which land in infos.
    QStringList warnings;
    QStringList infos;
};
// A global because qInstallMessageHandler takes a plain function pointer. While it is null the
// handler drops everything, which covers the time outside the logging test.
LoggedLines *g_logged = nullptr;

void keepLogLine(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Messages with a null category, or any other category, are ignored, so logging from the rest
    // of the code cannot change the counts the test checks.
    if (!g_logged || !context.category || QByteArray(context.category) != "tonebird.page")
        return;
    (type == QtWarningMsg ? g_logged->warnings : g_logged->infos) << message;
}

TEST_F(Handlers, AForeignPagesCommandIsLoggedOnceBoundedAndAsText)
{
    LoggedLines logged;
    g_logged = &logged;
    // The expected count of info lines rests on this rule turning info messages on for the page
    // category. It is reset to empty after the test.
    QLoggingCategory::setFilterRules(QStringLiteral("tonebird.page.info=true"));
    // The previous handler is kept and put back before any assertion runs, so later tests log as
    // usual.
    const QtMessageHandler before = qInstallMessageHandler(keepLogLine);

    // A page whose address holds a line break and a terminal's escape, and
    // runs on for 100,000 characters, floods the bridge with commands.
    const QString page = QStringLiteral("http://evil.test/\n[player] forged\x1b[2J") + QString(100000, u'a');
    // Fifty commands from one page, alternating play (even i) and stop (odd i), so the first
    // command is a play command.
    for (int i = 0; i < 50; ++i)
        bridge.titleChange(i % 2 ? kStop : kPlay, page);
    // A second foreign page sends one play command. The plain title after it is a caption, not a
    // command, and should log nothing.
    bridge.titleChange(kPlay, QStringLiteral("http://other.test/"));
    bridge.titleChange(QStringLiteral("只是标题"), QStringLiteral("http://other.test/")); // a caption: nothing to say

    qInstallMessageHandler(before);
    QLoggingCategory::setFilterRules(QString());
    g_logged = nullptr;

    EXPECT_TRUE(player.calls.isEmpty());
    // Two warnings are expected. The first is for the flooding page's first command, which is a
    // play command. The second is for other.test. The page address is matched with contains, so
    // only part of it needs to appear.
    ASSERT_EQ(logged.warnings.size(), 2) << logged.warnings.join(u'|').toStdString();
    EXPECT_TRUE(logged.warnings.at(0).contains(u"play command"));
    EXPECT_TRUE(logged.warnings.at(1).contains(u"http://other.test/"));
    // The other 49 commands from the flooding page are logged as info, not as warnings.
    EXPECT_EQ(logged.infos.size(), 49); // the repeats, where only asked for
    for (const QString &line : logged.warnings + logged.infos) {
        // Each logged line stays under 400 characters although the address runs past 100,000. No
        // newline or escape character gets through into any line.
        EXPECT_LT(line.size(), 400) << "bounded";
        EXPECT_FALSE(line.contains(u'\n') || line.contains(QChar(0x1b))) << "one line, no terminal control";
    }
}

TEST_F(Handlers, AnAddressThatIsNotAStationOpensNothing)
{
    bridge.titleChange(kPlay, kCatalogue);
    player.calls.clear();

    // An address in an engine-source form, not a station. The old station is stopped, the name is
    // taken, the status shows the invalid-address text and curUrl is emptied, so nothing is
    // opened.
    bridge.titleChange(QStringLiteral("VB:test('x','av://lavfi:sine[a];[a]ametadata=mode=print:file=/tmp/x')"),
                       kCatalogue);
    EXPECT_EQ(player.calls, QStringList{QStringLiteral("stop")}); // the old station ends; nothing new opens
    EXPECT_EQ(state.shoutinging, QStringLiteral("x"));
    EXPECT_EQ(state.zhuangtai, QStringLiteral("地址无效"));
    EXPECT_TRUE(state.curUrl.isEmpty());
    EXPECT_TRUE(state.playVisible);
    // A status tick with the player stopped does not overwrite the invalid-address status.
    player.playbackState = PlaybackState::Stopped;
    bridge.statusTick();
    EXPECT_EQ(state.zhuangtai, QStringLiteral("地址无效"));

    // The play button has nothing to play again.
    bridge.playClicked();
    EXPECT_EQ(state.shoutinging, QStringLiteral("请选择电台"));
    EXPECT_EQ(player.calls, QStringList{QStringLiteral("stop")});

    // The next real station plays as ever.
    bridge.titleChange(kPlay, kCatalogue);
    EXPECT_EQ(player.calls.last(), QStringLiteral("play"));
    // playbackState is still Stopped from above, so once a real station is set the tick now shows
    // the stopped status.
    bridge.statusTick();
    EXPECT_EQ(state.zhuangtai, QStringLiteral("已停止"));
}

TEST_F(Handlers, AHugeTitleIsCutBeforeAnythingReadsIt)
{
    // A title of twenty million characters. The caption keeps exactly kMaxTitleLength characters
    // of it.
    const QString huge(20'000'000, u'x');
    bridge.titleChange(huge, kCatalogue);
    EXPECT_EQ(state.caption.size(), kMaxTitleLength);
}

TEST_F(Handlers, StopCommandEmptiesTheLabelsButKeepsStationAndButton)
{
    bridge.titleChange(kPlay, kCatalogue);
    // Ticks while playing at 7.4 seconds fill the status and time labels, so the stop command
    // below has something to empty.
    player.playbackState = PlaybackState::Playing;
    player.positionSeconds = 7.4;
    bridge.statusTick();
    bridge.positionTick();
    player.calls.clear();

    // A stop command makes exactly one player call. It empties the three labels but keeps curUrl
    // and leaves the stop button showing.
    bridge.titleChange(kStop, kCatalogue);
    EXPECT_EQ(player.calls, QStringList{QStringLiteral("stop")});
    EXPECT_TRUE(state.shoutinging.isEmpty());
    EXPECT_TRUE(state.bofangshijian.isEmpty());
    EXPECT_TRUE(state.zhuangtai.isEmpty());
    EXPECT_EQ(state.curUrl, QStringLiteral("mms://live/a"));
    EXPECT_TRUE(state.stopVisible);
    EXPECT_FALSE(state.playVisible);

    // The stop button still shows; pressing it brings back play, and play
    // starts the last station again while the name stays empty.
    bridge.stopClicked();
    EXPECT_TRUE(state.playVisible);
    EXPECT_FALSE(state.stopVisible);
    bridge.playClicked();
    EXPECT_TRUE(state.stopVisible);
    // Play from the button reuses curUrl. There is no "url:" call because the station has not
    // changed, only stop, stop, play.
    EXPECT_EQ(player.calls, (QStringList{QStringLiteral("stop"), QStringLiteral("stop"), QStringLiteral("play")}));
    // The name label is empty, so the status stays empty. The time label still follows the player:
    // 7.4 seconds shows as 00:07.
    bridge.statusTick();
    bridge.positionTick();
    EXPECT_TRUE(state.zhuangtai.isEmpty());
    EXPECT_EQ(state.bofangshijian, QStringLiteral("00:07"));
}

TEST_F(Handlers, DeleteCommandRemovesTheEntryAndShowsThePage)
{
    // Appending onto a missing page creates it with the given heading and one row.
    ASSERT_TRUE(AppendFavoritesItem(favorites, QStringLiteral("Radio FM"), QStringLiteral("mms://x"), kTipHeading).ok);
    bridge.titleChange(kPlay, kCatalogue);
    player.calls.clear();

    bridge.titleChange(QStringLiteral("VB:test('删除','Radio FM','mms://x')"), kCatalogue);
    // Deleting the only row leaves the header followed by one empty line.
    EXPECT_EQ(page(), pageBytes(expectedHeader(kTipHeading) + QStringList{QString()}));
    // The view is sent to the file path itself, not to a file URL.
    EXPECT_EQ(view.navigations, QStringList{favorites.path});
    // Deleting a favorite does not touch playback: no player call, and the name and address of the
    // station stay as they were.
    EXPECT_TRUE(player.calls.isEmpty());
    EXPECT_EQ(state.shoutinging, QStringLiteral("中国之声"));
    EXPECT_EQ(state.curUrl, QStringLiteral("mms://live/a"));
    EXPECT_TRUE(desktop.boxes.isEmpty());
}

TEST_F(Handlers, DeleteCommandThatFindsNothingSaysSoAndKeepsThePage)
{
    ASSERT_TRUE(AppendFavoritesItem(favorites, QStringLiteral("a b"), QStringLiteral("mms://x"), kTipHeading).ok);
    const QByteArray before = page();
    // Matching is exact. A name with a doubled blank misses, and so does the right name with
    // another address. Each miss gives one warning box and leaves the page byte for byte.
    for (const QString &title : {QStringLiteral("VB:test('删除','a  b','mms://x')"),
                                 QStringLiteral("VB:test('删除','a b','mms://y')")}) {
        desktop.boxes.clear();
        bridge.titleChange(title, kCatalogue);
        ASSERT_EQ(desktop.boxes.size(), 1) << title.toStdString();
        EXPECT_EQ(desktop.boxes.at(0).text, QStringLiteral("没有找到要删除的电台，收藏页面未改变。"));
        EXPECT_EQ(desktop.boxes.at(0).title, QStringLiteral("删除失败"));
        EXPECT_EQ(desktop.boxes.at(0).style, BoxStyle::Warning);
        EXPECT_EQ(page(), before);
    }
}

TEST_F(Handlers, DeleteCommandOnAMissingPageSaysSo)
{
    // With no page at all the delete warns, and it does not create the page.
    bridge.titleChange(QStringLiteral("VB:test('删除','a','mms://x')"), kCatalogue);
    ASSERT_EQ(desktop.boxes.size(), 1);
    EXPECT_FALSE(desktop.boxes.at(0).text.isEmpty());
    EXPECT_EQ(desktop.boxes.at(0).style, BoxStyle::Warning);
    EXPECT_FALSE(pageExists());
}

TEST_F(Handlers, OtherTitlesBecomeTheCaptionOrNothing)
{
    bridge.titleChange(QStringLiteral("我的收藏"), kCatalogue);
    EXPECT_EQ(state.caption, QStringLiteral("我的收藏"));
    const MainState before = state;
    // Each title is malformed in one way: a capital letter in the command word, a blank after the
    // prefix, the prefix alone, one argument, or delete with a single argument. None of them
    // changes the caption, the name or the address, so a malformed command is dropped rather than
    // shown.
    for (const QString &title : {QStringLiteral("VB:Test('a','mms://x')"), QStringLiteral("VB: test('a','b')"),
                                 QStringLiteral("VB:"), QStringLiteral("VB:test('a')"),
                                 QStringLiteral("VB:test('删除','a')")}) {
        bridge.titleChange(title, kCatalogue);
        EXPECT_EQ(state.caption, before.caption) << title.toStdString();
        EXPECT_EQ(state.shoutinging, before.shoutinging) << title.toStdString();
        EXPECT_EQ(state.curUrl, before.curUrl) << title.toStdString();
    }
    EXPECT_TRUE(player.calls.isEmpty());
    EXPECT_TRUE(view.navigations.isEmpty());
    EXPECT_TRUE(desktop.boxes.isEmpty());
}

// ---- playback buttons and timers ------------------------------------------

TEST_F(Handlers, PlayWithoutStationAsksForOneAndTouchesNothingElse)
{
    // With no station, play writes the prompt into the name label, leaves the buttons as they are
    // and calls nothing.
    bridge.playClicked();
    EXPECT_EQ(state.shoutinging, QStringLiteral("请选择电台"));
    EXPECT_TRUE(state.playVisible);
    EXPECT_FALSE(state.stopVisible);
    EXPECT_TRUE(player.calls.isEmpty());

    // A play command with an empty address leaves no station either.
    bridge.titleChange(QStringLiteral("VB:test('a','')"), kCatalogue);
    player.calls.clear();
    bridge.stopClicked();
    bridge.playClicked();
    EXPECT_EQ(state.shoutinging, QStringLiteral("请选择电台"));
    // Play still finds no station after that command, so the only call is the stop button's.
    EXPECT_EQ(player.calls, QStringList{QStringLiteral("stop")});
}

TEST_F(Handlers, StatusFollowsThePlayerOnlyWhileANameShows)
{
    // In Connecting state, while no name is shown, the status label stays empty. The time label is
    // written anyway.
    player.playbackState = PlaybackState::Connecting;
    player.positionSeconds = 0;
    bridge.statusTick();
    bridge.positionTick();
    EXPECT_TRUE(state.zhuangtai.isEmpty());
    EXPECT_EQ(state.bofangshijian, QStringLiteral("00:00")); // also while nothing plays

    // The prompt to choose a station replaces whatever the status said.
    bridge.playClicked();
    bridge.statusTick();
    EXPECT_TRUE(state.zhuangtai.isEmpty());
}

// Whatever stood in the status, the prompt to choose a station replaces it;
// a station that failed gives the play button back, to try it again.
TEST_F(Handlers, PromptClearsTheStatusAndAFailureGivesThePlayButtonBack)
{
    // A local-file address is refused like the engine source above. The tick keeps the
    // invalid-address status.
    bridge.titleChange(QStringLiteral("VB:test('x','file:///etc/passwd')"), kCatalogue);
    bridge.statusTick();
    EXPECT_EQ(state.zhuangtai, QStringLiteral("地址无效"));
    // Play with no station puts the prompt in the name label and clears the refusal from the
    // status.
    bridge.playClicked();
    bridge.statusTick();
    EXPECT_EQ(state.shoutinging, QStringLiteral("请选择电台"));
    EXPECT_TRUE(state.zhuangtai.isEmpty());

    bridge.titleChange(kPlay, kCatalogue);
    ASSERT_TRUE(state.stopVisible);
    // A failed player gives the failure text in the label, and a tooltip starting with it.
    player.playbackState = PlaybackState::Failed;
    bridge.statusTick();
    EXPECT_EQ(state.zhuangtai, QStringLiteral("播放失败"));
    EXPECT_TRUE(state.zhuangtaiTip.startsWith(QStringLiteral("播放失败"))) << qPrintable(state.zhuangtaiTip);
    // A named cause shows in the label, its detail in the tooltip.
    player.cause = FailureCause::HttpError;
    player.causeDetail = QStringLiteral("HTTP 404 Not Found");
    bridge.statusTick();
    EXPECT_EQ(state.zhuangtai, QStringLiteral("错误 404"));
    EXPECT_TRUE(state.zhuangtaiTip.contains(QStringLiteral("HTTP 404 Not Found"))) << qPrintable(state.zhuangtaiTip);
    EXPECT_TRUE(state.zhuangtaiTip.contains(state.curUrl)) << qPrintable(state.zhuangtaiTip);
    // A failure swaps the buttons back so the station can be tried again.
    EXPECT_TRUE(state.playVisible);
    EXPECT_FALSE(state.stopVisible);
    player.calls.clear();
    // Play after a failure makes a single play call, with no stop and no new address, because
    // curUrl is unchanged.
    bridge.playClicked();
    EXPECT_EQ(player.calls, QStringList{QStringLiteral("play")});
    EXPECT_TRUE(state.stopVisible);

    // A stop command clears the failure's tooltip with its text.
    player.playbackState = PlaybackState::Failed;
    bridge.statusTick();
    ASSERT_FALSE(state.zhuangtaiTip.isEmpty());
    // A stop command after a failure empties both the status label and its tooltip.
    bridge.titleChange(kStop, kCatalogue);
    bridge.statusTick();
    EXPECT_TRUE(state.zhuangtai.isEmpty());
    EXPECT_TRUE(state.zhuangtaiTip.isEmpty()) << qPrintable(state.zhuangtaiTip);
}

TEST_F(Handlers, VolumeButtonsSetBarAndPlayer)
{
    // One step up gives volume 90 and bar width 1782. Two steps down give 70 and then 50, with
    // width 990. Both widths are the volume times 19.8, and each press also makes one player call.
    bridge.volumeUpClicked();
    EXPECT_EQ(state.vomWidth, 1782.0f);
    EXPECT_EQ(player.volume(), 90);
    bridge.volumeDownClicked();
    bridge.volumeDownClicked();
    EXPECT_EQ(state.vomWidth, 990.0f);
    EXPECT_EQ(player.calls, (QStringList{QStringLiteral("volume:90"), QStringLiteral("volume:70"), QStringLiteral("volume:50")}));
}

// ---- favorites buttons ------------------------------------------------------

TEST_F(Handlers, FavoriteWithoutStationRefusesWhateverTheLabelShows)
{
    // The prompt in the name label is not taken as a station. Favoriting refuses with a single
    // box, not a question.
    bridge.playClicked(); // puts the prompt into the name label
    commands.favoriteCurrentStation();
    ASSERT_EQ(desktop.boxes.size(), 1);
    EXPECT_EQ(desktop.boxes.at(0).text, QStringLiteral("当前没有正在收听的电台！"));
    EXPECT_EQ(desktop.boxes.at(0).title, QStringLiteral("收藏失败"));
    EXPECT_EQ(desktop.boxes.at(0).style, BoxStyle::Ok);
    // The window is raised before the box and again after it closes.
    EXPECT_EQ(desktop.events, (QStringList{QStringLiteral("raise"), QStringLiteral("box:收藏失败"), QStringLiteral("raise")}));
    EXPECT_FALSE(pageExists());
    EXPECT_TRUE(view.navigations.isEmpty());
}

TEST_F(Handlers, FavoriteAsksThenSavesTheCurrentStation)
{
    bridge.titleChange(kPlay, kCatalogue);
    // The queued answer makes the fake's box return OK. The page is then written with the plain
    // heading and one row, and shown.
    desktop.answers = {kAnswerOk};
    commands.favoriteCurrentStation();

    ASSERT_EQ(desktop.boxes.size(), 1);
    EXPECT_EQ(desktop.boxes.at(0).text, QStringLiteral("确定要收藏当前收听的电台吗？"));
    EXPECT_EQ(desktop.boxes.at(0).title, QStringLiteral("收藏电台"));
    EXPECT_EQ(desktop.boxes.at(0).style, BoxStyle::OkCancel);
    EXPECT_EQ(desktop.events, (QStringList{QStringLiteral("raise"), QStringLiteral("box:收藏电台"), QStringLiteral("raise")}));
    EXPECT_EQ(page(), pageBytes(expectedHeader(kPlainHeading)
                                + QStringList{plainItemLine(QStringLiteral("中国之声"), QStringLiteral("mms://live/a"))}));
    EXPECT_EQ(view.navigations, QStringList{favorites.path});
}

TEST_F(Handlers, FavoriteAnsweredOtherwiseThanOkWritesNothing)
{
    bridge.titleChange(kPlay, kCatalogue);
    // Cancel and 0 both count as not OK. The second raise is missing from the events, no page is
    // written and nothing is shown.
    for (const int answer : {kAnswerCancel, 0}) {
        desktop.events.clear();
        desktop.answers = {answer};
        commands.favoriteCurrentStation();
        EXPECT_EQ(desktop.events, (QStringList{QStringLiteral("raise"), QStringLiteral("box:收藏电台")})) << answer;
        EXPECT_FALSE(pageExists()) << answer;
        EXPECT_TRUE(view.navigations.isEmpty()) << answer;
    }
}

// A page's stop empties the name label but keeps the station the play button
// plays: 收藏 saves it under its own name, never as a nameless row.
TEST_F(Handlers, FavoriteAfterStopKeepsTheStationsName)
{
    bridge.titleChange(kPlay, kCatalogue);
    bridge.titleChange(kStop, kCatalogue);
    // The stop left the name label empty, yet the saved row still carries 中国之声. The name therefore
    // comes from state kept apart from the label.
    ASSERT_TRUE(state.shoutinging.isEmpty());
    commands.favoriteCurrentStation();
    ASSERT_EQ(desktop.boxes.size(), 1);
    EXPECT_EQ(desktop.boxes.at(0).title, QStringLiteral("收藏电台"));
    EXPECT_EQ(page(), pageBytes(expectedHeader(kPlainHeading)
                                + QStringList{plainItemLine(QStringLiteral("中国之声"), QStringLiteral("mms://live/a"))}));
}

TEST_F(Handlers, FavoriteThatCannotBeWrittenSaysSoAndShowsNoPage)
{
    // "file" is a regular file, so no folder can be made beneath it and the favorites path cannot
    // be written.
    writeBytes(dir.filePath(QStringLiteral("file")), "x");
    const FavoritesFile nowhere{dir.filePath(QStringLiteral("file/myradio_2012.htm")), kSiteRoot};
    FavoritesCommands broken{state, view, desktop, nowhere};
    bridge.titleChange(kPlay, kCatalogue);
    broken.favoriteCurrentStation();
    // Two boxes: first the question, then the failure, whose style is anything but Information.
    ASSERT_EQ(desktop.boxes.size(), 2);
    EXPECT_FALSE(desktop.boxes.at(1).text.isEmpty());
    EXPECT_NE(desktop.boxes.at(1).style, BoxStyle::Information);
    EXPECT_TRUE(view.navigations.isEmpty());
}

// A station whose links on the favorites page would play another address or
// fail to delete it is refused before anything is asked or written.
TEST_F(Handlers, FavoriteRefusesWhatThePageLinksCannotCarry)
{
    struct Case {
        const char *label;
        QString name;
        QString url;
        QString message;
    };
    const QString characters = QStringLiteral("电台名称和地址不能包含这些字符：' ( ) ,");
    const Case cases[] = {
        {"comma in the address", QStringLiteral("a"), QStringLiteral("mms://h/a,b"), characters},
        {"apostrophe in the address", QStringLiteral("a"), QStringLiteral("mms://h/a'b"), characters},
        {"parenthesis in the name", QStringLiteral("Radio (FM)"), QStringLiteral("mms://h/a"), characters},
        {"delete word as the name", QStringLiteral("删除"), QStringLiteral("mms://h/a"),
         QStringLiteral("电台名称不能是“删除”或“中央”！")},
        {"stop word as the name", QStringLiteral("中央"), QStringLiteral("mms://h/a"),
         QStringLiteral("电台名称不能是“删除”或“中央”！")},
        {"play link fits, delete link does not", QString(kMaxTitleLength - 23, u'x'), QStringLiteral("mms://h/a"),
         QStringLiteral("电台名称和地址太长，无法收藏！")},
    };
    // Name and address are set straight in state. Every case must be refused with one warning
    // before any question, and before any page is written or shown.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        state.shoutinging = c.name;
        state.curUrl = c.url;
        desktop.boxes.clear();
        desktop.events.clear();
        commands.favoriteCurrentStation();
        ASSERT_EQ(desktop.boxes.size(), 1);
        EXPECT_EQ(desktop.boxes.at(0).text, c.message);
        EXPECT_EQ(desktop.boxes.at(0).title, QStringLiteral("收藏失败"));
        EXPECT_EQ(desktop.boxes.at(0).style, BoxStyle::Warning);
        EXPECT_EQ(desktop.events, (QStringList{QStringLiteral("raise"), QStringLiteral("box:收藏失败"), QStringLiteral("raise")}));
        EXPECT_FALSE(pageExists());
        EXPECT_TRUE(view.navigations.isEmpty());
    }

    // The longest name a play command can bring still fits its delete link.
    const QString longest(kMaxTitleLength - 40, u'y');
    bridge.titleChange(QStringLiteral("VB:test('") + longest + QStringLiteral("','mms://h/a')"), kCatalogue);
    ASSERT_EQ(state.shoutinging, longest);
    desktop.boxes.clear();
    commands.favoriteCurrentStation();
    ASSERT_EQ(desktop.boxes.size(), 1);
    // The question box appears, so this name passed the checks. With no queued answer the page
    // still gets written.
    EXPECT_EQ(desktop.boxes.at(0).title, QStringLiteral("收藏电台"));
    EXPECT_TRUE(pageExists());
}

// A first start: the favorites buttons work before the start-up has made the
// data folder.
// The favorites path holds something that is not a regular file: each of
// the three buttons answers at once (a FIFO without a writer, a device that
// never ends), with the same warning, and leaves it as it is. An empty page
// counts as none: it gets its header.
TEST_F(Handlers, FavoritesPathThatIsNoRegularFileIsLeftAsItIs)
{
    // Each entry runs one of the three favorites actions against a given file. The add-station
    // entry ignores the commands object and uses the file and the fixture's desktop.
    struct Button {
        const char *label;
        std::function<void(FavoritesCommands &, const FavoritesFile &)> click;
    };
    const std::vector<Button> buttons = {
        {"my favorites", [](FavoritesCommands &c, const FavoritesFile &) { c.myFavorites(); }},
        {"favorite current station", [](FavoritesCommands &c, const FavoritesFile &) { c.favoriteCurrentStation(); }},
        {"add station", [this](FavoritesCommands &, const FavoritesFile &f) {
             addStation(QStringLiteral("b"), QStringLiteral("mms://b"), f, desktop);
         }},
    };
    // How to make one kind of non-regular file at a path, and the lstat file type expected after
    // the button has run.
    struct Thing {
        const char *label;
        std::function<bool(const QByteArray &)> make;
        mode_t type;
    };
    const std::vector<Thing> things = {
        {"folder", [](const QByteArray &p) { return ::mkdir(p.constData(), 0700) == 0; }, S_IFDIR},
        {"FIFO", [](const QByteArray &p) { return ::mkfifo(p.constData(), 0600) == 0; }, S_IFIFO},
        {"device", [](const QByteArray &p) { return ::symlink("/dev/zero", p.constData()) == 0; }, S_IFLNK},
    };
    // Gives the favorite button a current station to save.
    bridge.titleChange(kPlay, kCatalogue);
    int round = 0;
    for (const Thing &thing : things) {
        for (const Button &b : buttons) {
            SCOPED_TRACE(std::string(thing.label) + ", " + b.label);
            // A fresh folder for each of the nine rounds, so one round's odd file cannot affect
            // another.
            const QString folder = dir.filePath(QStringLiteral("odd%1").arg(++round));
            ASSERT_TRUE(QDir().mkpath(folder));
            const FavoritesFile odd{folder + QStringLiteral("/myradio_2012.htm"), kSiteRoot};
            const QByteArray path = QFile::encodeName(odd.path);
            ASSERT_TRUE(thing.make(path));
            FavoritesCommands buttonsOfOdd{state, view, desktop, odd};
            desktop.boxes.clear();
            view.navigations.clear();

            // The button runs on its own thread, so if opening a FIFO blocks, the test can give up
            // after five seconds instead of hanging.
            auto click = std::async(std::launch::async, [&] { b.click(buttonsOfOdd, odd); });
            const bool answered = click.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
            if (!answered) {
                // Let a reader that waits on the FIFO go, so the test can end.
                const int writer = ::open(path.constData(), O_WRONLY | O_NONBLOCK);
                if (writer >= 0)
                    ::close(writer);
            }
            click.wait();
            // The answer is checked only after the thread has been joined, so a blocked button
            // fails the test instead of leaving a thread running.
            EXPECT_TRUE(answered) << "the button waited on the page";

            ASSERT_FALSE(desktop.boxes.isEmpty());
            EXPECT_EQ(desktop.boxes.last().text, notAFileMessage(odd.path));
            EXPECT_EQ(desktop.boxes.last().style, BoxStyle::Warning);
            EXPECT_TRUE(view.navigations.isEmpty());
            struct stat st {};
            ASSERT_EQ(::lstat(path.constData(), &st), 0);
            EXPECT_EQ(st.st_mode & S_IFMT, thing.type);
            // The folder holds only the odd entry, so no temporary or second file was left beside
            // it.
            EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                      QStringList{QStringLiteral("myradio_2012.htm")});
        }
    }

    // An empty page is written anew, header first.
    const std::vector<std::pair<const char *, QStringList>> written = {
        {"my favorites", expectedHeader(kTipHeading)},
        {"favorite current station", expectedHeader(kPlainHeading) + QStringList{plainItemLine(QStringLiteral("中国之声"), QStringLiteral("mms://live/a"))}},
        {"add station", expectedHeader(kTipHeading) + QStringList{plainItemLine(QStringLiteral("b"), QStringLiteral("mms://b"))}},
    };
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        SCOPED_TRACE(std::string("empty page, ") + buttons[i].label);
        // The page is reset to empty before each button, so the results do not build on one
        // another.
        writeBytes(favorites.path, QByteArray());
        desktop.boxes.clear();
        buttons[i].click(commands, favorites);
        for (const FakeDesktop::Box &box : desktop.boxes)
            EXPECT_NE(box.style, BoxStyle::Warning) << box.text.toStdString();
        EXPECT_EQ(page(), pageBytes(written[i].second));
    }
}

TEST_F(Handlers, FavoritesButtonsMakeAMissingDataFolder)
{
    struct Button {
        const char *label;
        std::function<void(FavoritesCommands &, const FavoritesFile &)> click;
    };
    const std::vector<Button> buttons = {
        {"my favorites", [](FavoritesCommands &c, const FavoritesFile &) { c.myFavorites(); }},
        {"favorite current station", [](FavoritesCommands &c, const FavoritesFile &) { c.favoriteCurrentStation(); }},
        {"add station", [this](FavoritesCommands &, const FavoritesFile &f) {
             addStation(QStringLiteral("b"), QStringLiteral("mms://b"), f, desktop);
         }},
    };
    bridge.titleChange(kPlay, kCatalogue);
    int round = 0;
    for (const Button &b : buttons) {
        SCOPED_TRACE(b.label);
        // Both the numbered folder and Tonebird are missing, so each button must make the whole
        // path before writing.
        const QString folder = dir.filePath(QStringLiteral("first%1/Tonebird").arg(++round));
        const FavoritesFile fresh{folder + QStringLiteral("/myradio_2012.htm"), kSiteRoot};
        FavoritesCommands firstStart{state, view, desktop, fresh};
        desktop.boxes.clear();
        view.navigations.clear();
        b.click(firstStart, fresh);
        EXPECT_TRUE(QFileInfo::exists(fresh.path));
        for (const FakeDesktop::Box &box : desktop.boxes)
            EXPECT_NE(box.style, BoxStyle::Warning) << box.text.toStdString();
        // Only the two other buttons are checked to show the page.
        if (b.label != std::string("add station")) {
            EXPECT_EQ(view.navigations, QStringList{fresh.path});
        }
    }
}

TEST_F(Handlers, EachCreatorGivesItsHeadingAndThePageKeepsIt)
{
    struct Creator {
        const char *label;
        std::function<void()> run;
        QString heading;
    };
    const std::vector<Creator> creators = {
        {"my favorites", [this] { commands.myFavorites(); }, kTipHeading},
        {"favorite current station", [this] { commands.favoriteCurrentStation(); }, kPlainHeading},
        {"add station", [this] { addStation(QStringLiteral("b"), QStringLiteral("mms://b"), favorites, desktop); }, kTipHeading},
    };
    bridge.titleChange(kPlay, kCatalogue);
    for (const Creator &first : creators) {
        // Removing the page lets the first creator make it and set the heading.
        QFile::remove(favorites.path);
        first.run();
        EXPECT_EQ(heading(), first.heading) << first.label;
        // All three creators run again on the existing page. The heading the first one chose must
        // survive them.
        for (const Creator &later : creators)
            later.run();
        EXPECT_EQ(heading(), first.heading) << first.label << ", after the others";
    }
}

TEST_F(Handlers, MyFavoritesMakesAnEmptyPageOnlyWhenThereIsNone)
{
    commands.myFavorites();
    EXPECT_EQ(page(), pageBytes(expectedHeader(kTipHeading)));
    EXPECT_EQ(view.navigations, QStringList{favorites.path});

    // A page that exists is kept byte for byte, whatever it holds. It is still shown: the second
    // navigation.
    writeBytes(favorites.path, "someone else's page");
    commands.myFavorites();
    EXPECT_EQ(page(), QByteArray("someone else's page"));
    EXPECT_EQ(view.navigations.size(), 2);
}

TEST_F(Handlers, DefaultListNavigatesHomeEveryTime)
{
    bridge.titleChange(kPlay, kCatalogue);
    player.calls.clear();
    // Each call navigates to state.homeUrl, even twice in a row, and playback stays untouched.
    commands.defaultList();
    commands.defaultList();
    EXPECT_EQ(view.navigations, (QStringList{state.homeUrl, state.homeUrl}));
    EXPECT_TRUE(player.calls.isEmpty());
    EXPECT_EQ(state.shoutinging, QStringLiteral("中国之声"));
}

// ---- the add dialog's OK --------------------------------------------------

struct AddCase {
    const char *label;
    QString name;
    QString address;
    // The verdict checkNewStation is expected to give before addStation shows anything.
    AddCheck check;
    QString message; // the warning, empty when the station is saved
};

// Lets googletest print a case by its label alone, instead of dumping the struct's bytes.
void PrintTo(const AddCase &c, std::ostream *os)
{
    *os << c.label;
}

// Deriving from Handlers gives every parameter its own temporary folder and fakes.
class AddStationRules : public Handlers, public ::testing::WithParamInterface<AddCase> {};

TEST_P(AddStationRules, CheckInOrder)
{
    const AddCase &c = GetParam();
    EXPECT_EQ(checkNewStation(c.name, c.address), c.check);
    // The return value says whether the dialog closes. Exactly one box is shown, whether the
    // station is saved or refused.
    const bool closed = addStation(c.name, c.address, favorites, desktop);
    ASSERT_EQ(desktop.boxes.size(), 1);
    if (c.message.isEmpty()) {
        EXPECT_TRUE(closed);
        EXPECT_EQ(desktop.boxes.at(0).style, BoxStyle::Information);
        // Saved exactly as typed: nothing trimmed.
        EXPECT_EQ(page(), pageBytes(expectedHeader(kTipHeading) + QStringList{BuildItemLine(c.name, c.address)}));

        // Its own links play it, under its own name and address, and delete it.
        const std::optional<testing::ItemLineView> links = testing::readItemLine(BuildItemLine(c.name, c.address));
        ASSERT_TRUE(links.has_value());
        ASSERT_EQ(links->titles.size(), 2);
        const QString favoritesPage = QUrl::fromLocalFile(favorites.path).toString();
        // The titles are sent as from the favorites page, which counts as ours, so they must play
        // the station under its exact name and address.
        bridge.titleChange(links->titles.at(0), favoritesPage);
        EXPECT_EQ(state.shoutinging, c.name);
        EXPECT_EQ(state.curUrl, c.address);
        EXPECT_EQ(player.calls.value(player.calls.size() - 1), QStringLiteral("play"));
        bridge.titleChange(links->titles.at(1), favoritesPage);
        // A delete that succeeds adds no box, so only the earlier success box remains.
        EXPECT_EQ(desktop.boxes.size(), 1) << desktop.boxes.last().text.toStdString();
        EXPECT_EQ(page(), pageBytes(expectedHeader(kTipHeading) + QStringList{QString()}));
    } else {
        // A refused station keeps the dialog open and creates no page.
        EXPECT_FALSE(closed);
        EXPECT_EQ(desktop.boxes.at(0).text, c.message);
        EXPECT_EQ(desktop.boxes.at(0).title, QStringLiteral("添加失败！"));
        EXPECT_EQ(desktop.boxes.at(0).style, BoxStyle::Warning);
        EXPECT_FALSE(pageExists());
    }
}

const QString kNoName = QStringLiteral("请输入电台名称！");
const QString kNoAddress = QStringLiteral("请输入网络电台地址！");
const QString kNotRadio = QStringLiteral("只能添加 http://、https://、mms://、mmsh://、mmst:// 或 rtsp:// 开头的电台地址！");
const QString kOnlyHttp = QStringLiteral("请在“http://”后面输入电台的地址！");
const QString kBadHttp = QStringLiteral("电台地址无效！请按“http://主机名/路径”的格式输入，最多 2048 个字符。");
const QString kCharacters = QStringLiteral("电台名称和地址不能包含这些字符：' ( ) ,");
const QString kCommandName = QStringLiteral("电台名称不能是“删除”或“中央”！");

INSTANTIATE_TEST_SUITE_P(
    Texts, AddStationRules,
    ::testing::Values(
        AddCase{"both empty", QString(), QString(), AddCheck::NoName, kNoName},
        AddCase{"no name, preset address", QString(), QStringLiteral("mms://"), AddCheck::NoName, kNoName},
        AddCase{"preset address", QStringLiteral("a"), QStringLiteral("mms://"), AddCheck::NoAddress, kNoAddress},
        AddCase{"empty address", QStringLiteral("a"), QString(), AddCheck::NotRadioScheme, kNotRadio},
        AddCase{"short prefix", QStringLiteral("a"), QStringLiteral("mms:/"), AddCheck::NotRadioScheme, kNotRadio},
        AddCase{"blank before", QStringLiteral("a"), QStringLiteral(" mms://x"), AddCheck::NotRadioScheme, kNotRadio},
        AddCase{"preset and a blank", QStringLiteral("a"), QStringLiteral("mms:// "), AddCheck::OnlyScheme,
                QStringLiteral("请在“mms://”后面输入电台的地址！")},
        AddCase{"http alone", QStringLiteral("a"), QStringLiteral("http://"), AddCheck::OnlyScheme, kOnlyHttp},
        AddCase{"a scheme alone as written", QStringLiteral("a"), QStringLiteral("RTSP://"), AddCheck::OnlyScheme,
                QStringLiteral("请在“RTSP://”后面输入电台的地址！")},
        AddCase{"http without a host", QStringLiteral("a"), QStringLiteral("http://:8000/live"), AddCheck::NotRadioAddress,
                kBadHttp},
        AddCase{"http too long", QStringLiteral("a"), QStringLiteral("http://x/") + QString(2040, u'a'),
                AddCheck::NotRadioAddress, kBadHttp},
        AddCase{"ftp", QStringLiteral("a"), QStringLiteral("ftp://x/a.mp3"), AddCheck::NotRadioScheme, kNotRadio},
        AddCase{"local file", QStringLiteral("a"), QStringLiteral("file:///etc/passwd"), AddCheck::NotRadioScheme, kNotRadio},
        AddCase{"engine source", QStringLiteral("a"), QStringLiteral("av://lavfi:sine"), AddCheck::NotRadioScheme, kNotRadio},
        AddCase{"address checked before the characters", QStringLiteral("a,b"), QStringLiteral("ftp://x"),
                AddCheck::NotRadioScheme, kNotRadio},
        AddCase{"comma in the address", QStringLiteral("a"), QStringLiteral("mms://h/a,b"), AddCheck::NotCarried, kCharacters},
        AddCase{"apostrophe in the address", QStringLiteral("a"), QStringLiteral("http://h/it's"), AddCheck::NotCarried, kCharacters},
        AddCase{"parentheses in the address", QStringLiteral("a"), QStringLiteral("http://h/(1)"), AddCheck::NotCarried, kCharacters},
        AddCase{"comma in the name", QStringLiteral("a,b"), QStringLiteral("mms://h"), AddCheck::NotCarried, kCharacters},
        AddCase{"apostrophe in the name", QStringLiteral("Rock'n'Roll"), QStringLiteral("mms://h"), AddCheck::NotCarried, kCharacters},
        AddCase{"parenthesis in the name", QStringLiteral("Radio (FM)"), QStringLiteral("mms://h"), AddCheck::NotCarried, kCharacters},
        AddCase{"delete word as the name", QStringLiteral("删除"), QStringLiteral("mms://h"), AddCheck::NotCarried, kCommandName},
        AddCase{"stop word as the name", QStringLiteral("中央"), QStringLiteral("mms://h"), AddCheck::NotCarried, kCommandName},
        AddCase{"command word inside a name", QStringLiteral("删除 2"), QStringLiteral("mms://h"), AddCheck::Ok, {}},
        AddCase{"blank name saved as it is", QStringLiteral("   "), QStringLiteral("mms://x"), AddCheck::Ok, {}},
        AddCase{"tab and double blanks saved as they are", QStringLiteral("a\t b  c"), QStringLiteral("mms://x/a  b"), AddCheck::Ok, {}},
        AddCase{"one character past the prefix", QStringLiteral("a"), QStringLiteral("mms://a"), AddCheck::Ok, {}},
        AddCase{"http", QStringLiteral("a"), QStringLiteral("http://x"), AddCheck::Ok, {}},
        AddCase{"https with a port and a query", QStringLiteral("a"), QStringLiteral("https://x:8443/live?q=1&r=2"), AddCheck::Ok, {}},
        AddCase{"capital scheme", QStringLiteral("a"), QStringLiteral("MMS://x"), AddCheck::Ok, {}},
        AddCase{"mmsh", QStringLiteral("a"), QStringLiteral("mmsh://x/a"), AddCheck::Ok, {}},
        AddCase{"mmst", QStringLiteral("a"), QStringLiteral("mmst://x/a"), AddCheck::Ok, {}},
        AddCase{"rtsp", QStringLiteral("a"), QStringLiteral("rtsp://x/a"), AddCheck::Ok, {}}),
    testing::ByLabel());

// The characters named in the refusal are the ones the title table forbids in
// an argument.
TEST(StationLinks, RefusedCharactersAreTheTitleTablesForbiddenOnes)
{
    // The path comes from TONEBIRD_TITLE_PROTOCOL. The list is the "forbidden" array under
    // "argument" in that JSON file.
    QFile table(QStringLiteral(TONEBIRD_TITLE_PROTOCOL));
    ASSERT_TRUE(table.open(QIODevice::ReadOnly)) << table.fileName().toStdString();
    QStringList forbidden;
    for (const QJsonValue &v : QJsonDocument::fromJson(table.readAll())[QStringLiteral("argument")][QStringLiteral("forbidden")].toArray())
        forbidden.append(v.toString());
    ASSERT_FALSE(forbidden.isEmpty());
    QStringList refused;
    for (const QChar ch : titleProtocolCharacters())
        refused.append(ch);
    // Both lists are sorted, so only their contents count, not the order in which they are given.
    forbidden.sort();
    refused.sort();
    EXPECT_EQ(refused, forbidden);
    // Each forbidden character appended to an otherwise valid name makes checkStationLinks return
    // ProtocolCharacters.
    for (const QString &ch : forbidden)
        EXPECT_EQ(checkStationLinks(QStringLiteral("a") + ch, QStringLiteral("mms://h")), LinkCheck::ProtocolCharacters) << ch.toStdString();
}

TEST_F(Handlers, AddStationTitlesTheSuccessByWhetherItMadeThePage)
{
    // The first add creates the page and the second appends to it. Only the box titles differ
    // between the two cases, while the text and style are the same.
    ASSERT_TRUE(addStation(QStringLiteral("a"), QStringLiteral("mms://a"), favorites, desktop));
    ASSERT_TRUE(addStation(QStringLiteral("b"), QStringLiteral("mms://b"), favorites, desktop));
    ASSERT_EQ(desktop.boxes.size(), 2);
    EXPECT_EQ(desktop.boxes.at(0).title, QStringLiteral("添加成功!！"));
    EXPECT_EQ(desktop.boxes.at(1).title, QStringLiteral("添加成功"));
    for (const FakeDesktop::Box &box : desktop.boxes) {
        EXPECT_EQ(box.text, QStringLiteral("已成功添加至'我的收藏'！"));
        EXPECT_EQ(box.style, BoxStyle::Information);
    }
}

// An address already among the favorites is said and not written again
// (deleting either of two equal lines would take both). Addresses are
// compared as the page stores them, character for character.
TEST_F(Handlers, AnAddressAlreadyAFavoriteIsSaidAndNothingIsAdded)
{
    const struct {
        const char *label;
        bool viaFavoriteButton; // else the add dialog
        QString name;
        QString address;
        bool added;
    } cases[] = {
        {"收藏: the current station is there", true, QStringLiteral("中国之声"), QStringLiteral("mms://live/a"), false},
        {"收藏: its address under another name", true, QStringLiteral("别名"), QStringLiteral("mms://live/a"), false},
        {"添加: the address under another name", false, QStringLiteral("新名字"), QStringLiteral("mms://live/a"),
         false},
        {"添加: the same station", false, QStringLiteral("中国之声"), QStringLiteral("mms://live/a"), false},
        {"添加: another address", false, QStringLiteral("中国之声"), QStringLiteral("mms://live/b"), true},
        {"添加: another case", false, QStringLiteral("中国之声"), QStringLiteral("mms://live/A"), true},
        {"添加: a trailing slash", false, QStringLiteral("中国之声"), QStringLiteral("mms://live/a/"), true},
        {"收藏: another address", true, QStringLiteral("中国之声"), QStringLiteral("mms://live/c"), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        QFile::remove(favorites.path);
        ASSERT_TRUE(addStation(QStringLiteral("中国之声"), QStringLiteral("mms://live/a"), favorites, desktop));
        const QByteArray before = page();
        desktop.boxes.clear();
        desktop.events.clear();
        view.navigations.clear();
        desktop.answers = {kAnswerOk};
        bool closed = false;
        if (c.viaFavoriteButton) {
            // The favorite path reads the station from state, so all three fields are set. curName
            // is set as well because the label alone is not what gets saved.
            state.shoutinging = c.name;
            state.curName = c.name;
            state.curUrl = c.address;
            commands.favoriteCurrentStation();
        } else {
            closed = addStation(c.name, c.address, favorites, desktop);
        }
        ASSERT_EQ(desktop.boxes.size(), 1);
        // A different address is added: the page then holds two stations, and the add dialog
        // closes.
        if (c.added) {
            EXPECT_NE(desktop.boxes.at(0).text, QStringLiteral("已在收藏中"));
            EXPECT_EQ(favoriteStations(page()).size(), 2);
            EXPECT_TRUE(closed || c.viaFavoriteButton);
            continue;
        }
        // A different case or a trailing slash counts as a new address, so only an exact match is
        // refused.
        EXPECT_EQ(desktop.boxes.at(0).text, QStringLiteral("已在收藏中"));
        EXPECT_EQ(desktop.boxes.at(0).title,
                  c.viaFavoriteButton ? QStringLiteral("收藏电台") : QStringLiteral("添加电台"));
        EXPECT_EQ(desktop.boxes.at(0).style, BoxStyle::Information);
        EXPECT_EQ(page(), before);
        EXPECT_FALSE(closed); // the dialog stays for another address
        EXPECT_TRUE(view.navigations.isEmpty());
        // The favorite button raises the window around its box, as it does in the tests above.
        if (c.viaFavoriteButton) {
            EXPECT_EQ(desktop.events, (QStringList{QStringLiteral("raise"), QStringLiteral("box:收藏电台"),
                                                   QStringLiteral("raise")}));
        }
    }
}

TEST_F(Handlers, AddStationThatCannotBeWrittenSaysWhyAndStaysOpen)
{
    // As in the favorite test above, a regular file where the folder should be makes the page
    // unwritable.
    writeBytes(dir.filePath(QStringLiteral("file")), "x");
    const FavoritesFile nowhere{dir.filePath(QStringLiteral("file/myradio_2012.htm")), kSiteRoot};
    // On failure the dialog stays open, shows one warning titled 添加失败！, and its text is not the
    // success text.
    EXPECT_FALSE(addStation(QStringLiteral("a"), QStringLiteral("mms://a"), nowhere, desktop));
    ASSERT_EQ(desktop.boxes.size(), 1);
    EXPECT_EQ(desktop.boxes.at(0).title, QStringLiteral("添加失败！"));
    EXPECT_EQ(desktop.boxes.at(0).style, BoxStyle::Warning);
    EXPECT_FALSE(desktop.boxes.at(0).text.isEmpty());
    EXPECT_NE(desktop.boxes.at(0).text, QStringLiteral("已成功添加至'我的收藏'！"));
}

} // namespace
} // namespace tonebird
