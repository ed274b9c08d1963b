// The main window, the add dialog and the tray menu with fake platform pieces.

#include "windows/player/aboutbox.h"
#include "windows/window/mainwindow.h"
#include "windows/skinwidgets.h"
#include "windows/player/traycontroller.h"
#include "windows/window/adddialog.h"
#include "app/localwindow.h"
#include "core/favorites/favoritespage.h"
#include "core/panel/playercore.h"
#include "tests/support/fakes.h"
#include "skin/layout.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace tonebird;

namespace {

// Sends a pointer move with the given buttons held, as the platform would.
void movePointer(QWidget *w, QPoint at, Qt::MouseButtons buttons = Qt::NoButton)
{
    // Move events carry no triggering button, so the button argument is NoButton and only the held
    // set varies. The title-strip drag test relies on that held set to tell a left-only move from
    // a chord. The global position is mapped from the widget, so it agrees with the local one.
    QMouseEvent ev(QEvent::MouseMove, QPointF(at), w->mapToGlobal(QPointF(at)), Qt::NoButton,
                   buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &ev);
}

void pressPointer(QWidget *w, QPoint at, Qt::MouseButton button)
{
    // For a press, the same button is both the cause and the whole held set, so a handler sees
    // exactly one button down. sendEvent delivers synchronously, so the effect can be checked as
    // soon as this returns.
    QMouseEvent ev(QEvent::MouseButtonPress, QPointF(at), w->mapToGlobal(QPointF(at)), button,
                   button, Qt::NoModifier);
    QApplication::sendEvent(w, &ev);
}

// Types text key by key, as a keyboard with an input method would deliver it.
void typeText(QWidget *w, const QString &text)
{
    // Each character goes as a press and a release with Key_unknown and the character as the event
    // text. A QLineEdit then inserts it through its typing path, where its length limit applies
    // character by character, unlike setText.
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &release);
    }
}

QWidget *childAtWindow(QWidget *window, QPoint at)
{
    // childAt returns null over the window's own background. Falling back to the window gives
    // callers a widget to send events to in both cases, and lets tests compare the hit against the
    // bare window.
    QWidget *w = window->childAt(at);
    return w ? w : window;
}

// The player's side with fake platform pieces, and its window in the same
// process, wired as the in-process program wires them.
struct Rig {
    // Declared first, so it exists before the shell is built from paths under it and is removed
    // only after every other member is destroyed.
    QTemporaryDir dir;
    FakeMediaPlayer player;
    FakeWebView view;
    FakeTrayIcon tray;
    FakeDesktop desktop;
    // Built before the window, because the window is constructed from the shell's core.
    std::unique_ptr<PlayerShell> shell;
    std::unique_ptr<MainWindow> window;
    // Joins the window, the view and the shell. It is handed to the shell with setWindow only
    // after all three exist.
    std::unique_ptr<LocalWindow> port;
    // Counts MainWindow::raised emissions from the end of the window's construction on; tests
    // reset or compare it.
    int raises = 0; // of the main window

    // trayHost sets whether the fake tray has a host, and so whether the icon added at start
    // succeeds. With false, tray.isAdded() is already false when the window is built.
    explicit Rig(bool trayHost = true)
    {
        tray.host = trayHost;
        // The page the fake view reports first; the load-step test expects the state's homeUrl to
        // equal it.
        view.firstPage = QStringLiteral("file:///site/mini/v2012/tonebird_2012.html");
        shell = std::make_unique<PlayerShell>(ShellParts{
            player, view, tray, desktop,
            ShellOptions{.siteRoot = QStringLiteral("file:///site"),
                         .favoritesPath = dir.filePath(QStringLiteral("Tonebird/myradio_2012.htm")),
                         .dataFolder = dir.filePath(QStringLiteral("Tonebird")),
                         .siteAddress = QStringLiteral("www.tonebird.example")}});
        // The last argument is true only when the tray icon was not added. The min-button tests
        // show that with it true the window is a Qt::Window with a taskbar entry, and otherwise a
        // Qt::Tool.
        window = std::make_unique<MainWindow>(MainWindowParts{shell->core(), nullptr, !tray.isAdded()});
        // Connected right after construction, so any raise during the rest of the wiring is
        // counted; the initialisation test expects none.
        QObject::connect(window.get(), &MainWindow::raised, [this] { ++raises; });
        port = std::make_unique<LocalWindow>(*window, view, *shell);
        // The shell learns of the window only through the port, so this must follow the port's
        // construction.
        shell->setWindow(port.get());
    }

    // Members are destroyed in reverse order, the port before the shell. Clearing the shell's
    // pointer first keeps it from referring to a destroyed port while teardown runs.
    ~Rig() { shell->setWindow(nullptr); }

    PlayerCore &core() const { return shell->core(); }
    TrayController &trayController() const { return shell->trayController(); }

    // The same path given as ShellOptions::favoritesPath, so tests read exactly the file the shell
    // writes.
    QString favoritesPath() const { return dir.filePath(QStringLiteral("Tonebird/myradio_2012.htm")); }

    // Searches the window's children recursively by objectName and returns null when none has that
    // name.
    QWidget *widget(const char *name) const
    {
        return window->findChild<QWidget *>(QString::fromLatin1(name));
    }
};

// The core alone, for the add dialog.
struct CoreRig {
    FakeMediaPlayer player;
    FakeWebView view;
    FakeDesktop desktop;
    // Declared after the fakes it is built from, so they are constructed first.
    PlayerCore core;

    // The data folder is the directory holding the favorites file, so each test's temporary
    // directory serves as both.
    explicit CoreRig(const QString &favoritesPath)
        : core(CoreParts{player, view, desktop, FavoritesFile{favoritesPath, QStringLiteral("file:///s")},
                         QFileInfo(favoritesPath).path()})
    {
    }
};

} // namespace

class MainWindowTest : public QObject {
    Q_OBJECT

private slots:
    void loadStepSetsTheStartValues();
    void tickerLoadsShowsAndMakesTheFolderThenStops();
    void hoverStaysUntilTheBackdropResetsEveryButton();
    void titleStripDragsOnlyWithTheLeftButtonAlone();
    void minHidesToTheTrayOrMinimisesWithoutOne();
    void minAsksForTheTrayWhenItHides();
    void hiddenWindowComesBackWhenTheTrayGoes();
    void initialisationRaisesTheShownWindowOnce();
    void closeStopsRemovesTheIconAndEnds();
    void quitRaisesStopsAndCloses();
    void titleLinkOpensTheSite();
    void playStopAndVolumeButtonsDriveThePanel();
    void stationLabelShowsTheSongElidedWithTheWholeInItsTooltip();
    void favoriteButtonAsksAndSaves();
    void favoritesButtonsWorkBeforeTheTickerMakesTheFolder();
    void stationLinkTitlesReachThePanel();

    void trayRuleShowsOrPopsTheMenu();
    void trayIsARemote();
    void rightPressPopsTheMenuOnlyFromTheBareBackground_data();
    void rightPressPopsTheMenuOnlyFromTheBareBackground();
    void aboutBoxIsOneAndClosesOnItsBackground();
    void closingTheMainWindowClosesTheAboutBox();

    void addDialogStartsEmptyWithThePreset();
    void addDialogNameBoxTakesTwentyTwoCharacters();
    void addDialogConfirmsOnEnterAndIgnoresEsc();
    void addDialogWarningsKeepTheTexts();
    void addDialogSavesAndCloses();
};

// The bar width is kept in twips: volume 70 at 19.8 twips a point gives 70 × 19.8 = 1386. The
// widget shows 1386 / 15 = 92.4, rounded to 92 pixels.
void MainWindowTest::loadStepSetsTheStartValues()
{
    Rig rig;
    const MainState &s = rig.window->state();
    QCOMPARE(s.vomWidth, 1386.0f);
    QCOMPARE(rig.widget("vom")->width(), 92); // 1386 twips at 15 a pixel
    QCOMPARE(rig.player.volume(), 70);
    // All three status texts and the current address start empty. jiazai starts at "1" before any
    // tick.
    QVERIFY(s.shoutinging.isEmpty() && s.zhuangtai.isEmpty() && s.bofangshijian.isEmpty());
    QVERIFY(s.curUrl.isEmpty());
    QCOMPARE(s.jiazai, QStringLiteral("1"));
    QCOMPARE(s.homeUrl, QStringLiteral("file:///site/mini/v2012/tonebird_2012.html"));
    QVERIFY(rig.tray.isAdded());
    QCOMPARE(rig.tray.tip(), QStringLiteral("TONEBIRD 网络收音机"));
    // The view stays hidden until the start-up ticker reaches 4.
    QVERIFY(!rig.view.isVisible());

    PictureButton *p = rig.window->button(QStringLiteral("play"));
    PictureButton *stop = rig.window->button(QStringLiteral("stp"));
    // Play and stop share one spot, and only one of them shows at a time; a fresh window shows
    // play.
    QCOMPARE(stop->pos(), p->pos());
    QVERIFY(!stop->isVisibleTo(rig.window.get()));
    QVERIFY(p->isVisibleTo(rig.window.get()));
    QCOMPARE(rig.window->size(), QSize(500, 550));
    QCOMPARE(rig.window->pos(), QPoint(366, 142));

    // The key colour is cut out of the corners and nowhere else.
    const QRegion shape = rig.window->mask();
    // The key-colour mask removes the two corners but keeps the centre and the middle of the left
    // edge.
    QVERIFY(!shape.contains(QPoint(0, 0)));
    QVERIFY(!shape.contains(QPoint(499, 549)));
    QVERIFY(shape.contains(QPoint(250, 300)));
    QVERIFY(shape.contains(QPoint(0, 275)));
}

// The table lists, for each count the ticker reaches, what must hold. At 3 the view has navigated
// once, to homeUrl. At 4 it is shown. At 10 the data folder exists and the ticker stops. The
// counts in between show that nothing happens early.
void MainWindowTest::tickerLoadsShowsAndMakesTheFolderThenStops()
{
    Rig rig;
    QTimer *ticker = rig.core().startupTicker();
    QVERIFY(ticker->isActive());
    QCOMPARE(ticker->interval(), 500);
    const QString folder = rig.dir.filePath(QStringLiteral("Tonebird"));

    struct Step {
        int count;
        int navigations;
        bool visible;
        bool folder;
        bool ticking;
    };
    const Step steps[] = {
        {2, 0, false, false, true}, {3, 1, false, false, true}, {4, 1, true, false, true},
        {5, 1, true, false, true},  {9, 1, true, false, true},  {10, 1, true, true, false},
    };
    // jiazai starts at 1, so the count starts there, and each startupTick advances it by one.
    // Ticks are called directly, so the test does not wait 500 ms for each.
    int count = 1;
    for (const Step &step : steps) {
        while (count < step.count) {
            rig.core().startupTick();
            ++count;
        }
        QCOMPARE(rig.window->state().jiazai, QString::number(step.count));
        QCOMPARE(rig.view.navigations.size(), step.navigations);
        QCOMPARE(rig.view.isVisible(), step.visible);
        QCOMPARE(QFileInfo(folder).isDir(), step.folder);
        QCOMPARE(ticker->isActive(), step.ticking);
    }
    QCOMPARE(rig.view.navigations.first(), rig.window->state().homeUrl);
}

void MainWindowTest::hoverStaysUntilTheBackdropResetsEveryButton()
{
    Rig rig;
    rig.window->show();
    const QStringList stores = {QStringLiteral("moren_b"), QStringLiteral("min_b"),
                                QStringLiteral("stp"), QStringLiteral("play")};
    // Moves onto each button at (2,2) so each enters hover. Hover is expected to last after the
    // pointer moves elsewhere.
    for (const QString &store : stores) {
        PictureButton *b = rig.window->button(store);
        movePointer(b, QPoint(2, 2));
        QVERIFY2(b->showsHover(), qPrintable(store));
    }
    // Over the title strip or a label nothing resets.
    movePointer(childAtWindow(rig.window.get(), QPoint(200, 10)), QPoint(1, 1));
    QVERIFY(rig.window->button(QStringLiteral("moren_b"))->showsHover());

    // Bare backdrop: every button goes back, the hidden stop button too.
    QWidget *backdrop = childAtWindow(rig.window.get(), QPoint(340, 75));
    movePointer(backdrop, QPoint(5, 5));
    for (const QString &store : stores)
        QVERIFY2(!rig.window->button(store)->showsHover(), qPrintable(store));
}

void MainWindowTest::titleStripDragsOnlyWithTheLeftButtonAlone()
{
    Rig rig;
    rig.window->show();
    QWidget *strip = childAtWindow(rig.window.get(), QPoint(200, 10));
    // Confirms that (200,10) resolves to a child strip and not the bare window, so the drag events
    // reach the strip's handler.
    QVERIFY(strip != rig.window.get());
    const QPoint start = rig.window->pos();

    // The left press at (100,10) records the drag offset. The right-only move and the
    // left-and-right move must both leave the window where it is.
    pressPointer(strip, QPoint(100, 10), Qt::LeftButton);
    movePointer(strip, QPoint(130, 25), Qt::RightButton);
    QCOMPARE(rig.window->pos(), start);
    movePointer(strip, QPoint(130, 25), Qt::LeftButton | Qt::RightButton);
    QCOMPARE(rig.window->pos(), start);
    movePointer(strip, QPoint(130, 25), Qt::LeftButton);
    // Only the left button alone moves the window: (130,25) − (100,10) = (30,15).
    QCOMPARE(rig.window->pos(), start + QPoint(30, 15));

    // A right press still takes new offsets.
    const QPoint moved = rig.window->pos();
    // A right press still records a new offset at (50,5), so the following left move to (60,5)
    // moves the window by (10,0) from where it stood.
    pressPointer(strip, QPoint(50, 5), Qt::RightButton);
    movePointer(strip, QPoint(60, 5), Qt::LeftButton);
    QCOMPARE(rig.window->pos(), moved + QPoint(10, 0));
}

void MainWindowTest::minHidesToTheTrayOrMinimisesWithoutOne()
{
    {
        // With a tray icon, min hides the window, and tray.press(1) shows it again.
        Rig rig;
        rig.window->show();
        QTest::mouseClick(rig.window->button(QStringLiteral("min_b")), Qt::LeftButton);
        QVERIFY(!rig.window->isVisible());
        rig.tray.press(1); // the tray brings it back
        QVERIFY(rig.window->isVisible());
    }
    {
        Rig rig(false);
        // Rig(false): the icon add was tried once at start and failed, so min only minimises, and
        // showFromTray restores the minimised window.
        QCOMPARE(rig.tray.addCount, 1); // asked for an icon at start, and got none
        QCOMPARE(rig.window->windowType(), Qt::Window); // so it keeps its taskbar entry
        rig.window->show();
        QTest::mouseClick(rig.window->button(QStringLiteral("min_b")), Qt::LeftButton);
        QVERIFY(rig.window->isVisible());
        QVERIFY(rig.window->isMinimized());
        rig.window->showFromTray();
        QVERIFY(!rig.window->isMinimized());
    }
}

void MainWindowTest::minAsksForTheTrayWhenItHides()
{
    // The icon was added at start; the panel holding it has gone since.
    Rig rig;
    QCOMPARE(rig.window->windowType(), Qt::Tool);
    rig.window->show();
    // The host goes away after start, while the icon still counts as added. Min checks again and
    // falls back to minimising. It switches to a Qt::Window that stays frameless and places the
    // window at kScreenPos.
    rig.tray.host = false;
    QTest::mouseClick(rig.window->button(QStringLiteral("min_b")), Qt::LeftButton);
    QVERIFY(rig.window->isVisible());
    QVERIFY(rig.window->isMinimized());
    QCOMPARE(rig.window->windowType(), Qt::Window); // a taskbar entry to come back by
    QVERIFY(rig.window->windowFlags() & Qt::FramelessWindowHint);
    QCOMPARE(rig.window->pos(), layout::main::kScreenPos);

    // The panel is back: min hides to the tray again, without a taskbar entry.
    rig.window->showFromTray();
    // With the host back, min hides to the tray as a Qt::Tool again, and showFromTray brings it
    // back unminimised at kScreenPos.
    rig.tray.host = true;
    QTest::mouseClick(rig.window->button(QStringLiteral("min_b")), Qt::LeftButton);
    QVERIFY(!rig.window->isVisible());
    QCOMPARE(rig.window->windowType(), Qt::Tool);
    rig.window->showFromTray();
    QVERIFY(rig.window->isVisible());
    QVERIFY(!rig.window->isMinimized());
    QCOMPARE(rig.window->pos(), layout::main::kScreenPos);
}

void MainWindowTest::hiddenWindowComesBackWhenTheTrayGoes()
{
    Rig rig;
    rig.window->show();
    // hideToTray(true) also suspends the view, as the next check shows.
    rig.window->hideToTray(true);
    QVERIFY(!rig.window->isVisible());
    QVERIFY(rig.view.suspended);
    // Losing the host while hidden brings the window back as a Qt::Window at kScreenPos,
    // unminimised, with the view resumed.
    rig.tray.setHost(false);
    QVERIFY(rig.window->isVisible());
    QVERIFY(!rig.window->isMinimized());
    QVERIFY(!rig.view.suspended);
    QCOMPARE(rig.window->windowType(), Qt::Window);
    QCOMPARE(rig.window->pos(), layout::main::kScreenPos);

    // Coming and going while the window shows changes nothing until it hides.
    rig.tray.setHost(true);
    // While the window is shown, the host coming and going changes nothing.
    rig.tray.setHost(false);
    QVERIFY(rig.window->isVisible());
    QVERIFY(!rig.window->isMinimized());
}

void MainWindowTest::initialisationRaisesTheShownWindowOnce()
{
    Rig rig;
    // Nothing is on screen to raise while the window is being built.
    QCOMPARE(rig.raises, 0);
    QList<bool> shownAtRaise;
    // Records the window's visibility at each raise after construction. A single true shows that
    // the raise comes after the first show and does not repeat when the window is hidden and shown
    // again.
    connect(rig.window.get(), &MainWindow::raised, this, [&] { shownAtRaise << rig.window->isVisible(); });
    rig.window->show();
    QCOMPARE(shownAtRaise, QList<bool>{true});
    // Shown again: the initialisation does not run again.
    rig.window->hideToTray(true);
    rig.window->showFromTray();
    QCOMPARE(shownAtRaise, QList<bool>{true});
}

void MainWindowTest::closeStopsRemovesTheIconAndEnds()
{
    Rig rig;
    rig.window->show();
    QSignalSpy closed(rig.shell.get(), &PlayerShell::finished);
    // Clears the calls made since construction, so only the close's calls remain; exactly one stop
    // is expected.
    rig.player.calls.clear();
    QTest::mouseClick(rig.window->button(QStringLiteral("close_b")), Qt::LeftButton);
    QCOMPARE(rig.player.calls, QStringList{QStringLiteral("stop")});
    QVERIFY(!rig.tray.isAdded());
    QCOMPARE(closed.count(), 1);
    QVERIFY(!rig.window->isVisible());
}

void MainWindowTest::quitRaisesStopsAndCloses()
{
    Rig rig;
    rig.window->show();
    QSignalSpy closed(rig.shell.get(), &PlayerShell::finished);
    rig.player.calls.clear();
    // Reset so that only raiseAndQuit's raise is counted before the stop and finished.
    rig.raises = 0;
    rig.shell->raiseAndQuit();
    QCOMPARE(rig.raises, 1);
    QCOMPARE(rig.player.calls, QStringList{QStringLiteral("stop")});
    QCOMPARE(closed.count(), 1);
    QVERIFY(!rig.tray.isAdded());
}

void MainWindowTest::titleLinkOpensTheSite()
{
    Rig rig;
    rig.window->show();
    QWidget *link = rig.window->titleLink();
    QCOMPARE(link->toolTip(), QStringLiteral("TONEBIRD网络收音机 2012晴岚版"));
    // The link carries no text, only a tooltip. The cast takes the widget from titleLink to be a
    // QLabel.
    QVERIFY(static_cast<QLabel *>(link)->text().isEmpty());
    QTest::mouseClick(link, Qt::LeftButton);
    // One click opens the site once.
    QCOMPARE(rig.desktop.siteOpened, 1);
    // A press on the link starts no drag.
    QCOMPARE(rig.window->drag().dragY(), 0);
}

void MainWindowTest::playStopAndVolumeButtonsDriveThePanel()
{
    Rig rig;
    rig.window->show();
    PictureButton *p = rig.window->button(QStringLiteral("play"));
    PictureButton *s = rig.window->button(QStringLiteral("stp"));

    // No station yet: a prompt, nothing else.
    rig.player.calls.clear();
    // With no station, play only writes the prompt to the state and the label. Play stays shown,
    // and the player gets no call.
    QTest::mouseClick(p, Qt::LeftButton);
    QCOMPARE(rig.window->state().shoutinging, QStringLiteral("请选择电台"));
    QCOMPARE(rig.widget("shoutinging")->property("text").toString(), QStringLiteral("请选择电台"));
    QVERIFY(p->isVisible() && !s->isVisible());
    QVERIFY(rig.player.calls.isEmpty());

    // A title of the form VB:test('name','address') selects and starts a station, so stop replaces
    // play. Then stop and play each map to one player call.
    rig.view.raiseTitle(QStringLiteral("VB:test('中国之声','http://127.0.0.1/a')"));
    QVERIFY(!p->isVisible() && s->isVisible());
    QTest::mouseClick(s, Qt::LeftButton);
    QVERIFY(p->isVisible() && !s->isVisible());
    QCOMPARE(rig.player.calls.last(), QStringLiteral("stop"));
    QTest::mouseClick(p, Qt::LeftButton);
    QCOMPARE(rig.player.calls.last(), QStringLiteral("play"));

    // The timers copy the player's texts.
    rig.player.playbackState = PlaybackState::Playing;
    // The fakes are set directly and picked up by the polling timers, hence QTRY with a 3-second
    // limit. 7.4 seconds shows as 00:07.
    rig.player.positionSeconds = 7.4;
    QTRY_COMPARE_WITH_TIMEOUT(rig.widget("zhuangtai")->property("text").toString(),
                              QStringLiteral("播放中"), 3000);
    QTRY_COMPARE_WITH_TIMEOUT(rig.widget("bofangshijian")->property("text").toString(),
                              QStringLiteral("00:07"), 3000);

    // Each volume click steps by 20: 70 → 90, whose bar is 90 × 19.8 = 1782 twips, and 1782 / 15 =
    // 118.8 rounds to 119 pixels. Two down clicks then go 90 → 70 → 50.
    QTest::mouseClick(rig.window->button(QStringLiteral("jia1")), Qt::LeftButton);
    QCOMPARE(rig.player.volume(), 90);
    QCOMPARE(rig.widget("vom")->width(), 119); // 1782 twips
    QTest::mouseClick(rig.window->button(QStringLiteral("jian1")), Qt::LeftButton);
    QTest::mouseClick(rig.window->button(QStringLiteral("jian1")), Qt::LeftButton);
    QCOMPARE(rig.player.volume(), 50);
}

void MainWindowTest::stationLabelShowsTheSongElidedWithTheWholeInItsTooltip()
{
    Rig rig;
    rig.window->show();
    auto *label = qobject_cast<QLabel *>(rig.widget("shoutinging"));
    QVERIFY(label);
    rig.view.raiseTitle(QStringLiteral("VB:test('中国之声','http://127.0.0.1/a')"));
    // Sets the fake's state and stream title, then emits changed, the signal the window reacts to.
    const auto streamSays = [&rig](PlaybackState state, const QString &title) {
        rig.player.playbackState = state;
        rig.player.streamTitle = title;
        emit rig.player.changed();
    };

    // A short song: all of it, shown as text.
    streamSays(PlaybackState::Playing, QStringLiteral("<b>歌"));
    // The label reads "station — title". PlainText keeps "<b>" as literal characters, and the
    // tooltip adds a first line before the same text.
    QCOMPARE(label->text(), QStringLiteral("中国之声 — <b>歌"));
    QCOMPARE(label->textFormat(), Qt::PlainText);
    QCOMPARE(label->toolTip(), QStringLiteral("正在收听\n中国之声 — <b>歌"));

    // A long one: cut to the label with an ellipsis; the tooltip has it.
    const QString song = QStringLiteral("一首名字很长很长的歌曲 - 一位名字也很长的歌手与乐队");
    // A long title is cut on the right with U+2026 so the text fits the label's fixed width. The
    // tooltip and the accessible name keep the whole of it.
    streamSays(PlaybackState::Playing, song);
    QVERIFY(label->text().startsWith(QStringLiteral("中国之声 — ")));
    QVERIFY(label->text().endsWith(QChar(0x2026)));
    QVERIFY(label->fontMetrics().horizontalAdvance(label->text()) <= label->width());
    QCOMPARE(label->geometry(), layout::main::kStationName);
    QCOMPARE(label->toolTip(), QStringLiteral("正在收听\n中国之声 — ") + song);
    QCOMPARE(label->accessibleName(), QStringLiteral("中国之声 — ") + song);

    // The next song replaces it; stop and failure leave the name alone.
    streamSays(PlaybackState::Playing, QStringLiteral("下一首"));
    QCOMPARE(label->text(), QStringLiteral("中国之声 — 下一首"));
    // After stop, a Stopped report drops the song and leaves only the station name. Later, Failed
    // does the same.
    QTest::mouseClick(rig.window->button(QStringLiteral("stp")), Qt::LeftButton);
    streamSays(PlaybackState::Stopped, QStringLiteral("下一首")); // the engine stopped
    QCOMPARE(label->text(), QStringLiteral("中国之声"));
    QTest::mouseClick(rig.window->button(QStringLiteral("play")), Qt::LeftButton);
    streamSays(PlaybackState::Playing, QStringLiteral("又一首"));
    QCOMPARE(label->text(), QStringLiteral("中国之声 — 又一首"));
    streamSays(PlaybackState::Failed, QStringLiteral("又一首"));
    QCOMPARE(label->text(), QStringLiteral("中国之声"));
}

void MainWindowTest::favoriteButtonAsksAndSaves()
{
    Rig rig;
    rig.window->show();
    // Made by hand, since the start-up ticker is not driven to 10 in this test.
    QDir().mkpath(rig.dir.filePath(QStringLiteral("Tonebird")));
    PictureButton *fav = rig.window->button(QStringLiteral("shoucang_b"));

    // Before any station: the failure box, whatever the name label shows.
    QTest::mouseClick(rig.window->button(QStringLiteral("play")), Qt::LeftButton);
    // Cleared after the play click, so only the favorite click's events are compared: a raise
    // before the failure box and another after it.
    rig.desktop.events.clear();
    QTest::mouseClick(fav, Qt::LeftButton);
    QCOMPARE(rig.desktop.events,
             (QStringList{QStringLiteral("raise"), QStringLiteral("box:收藏失败"), QStringLiteral("raise")}));
    QCOMPARE(rig.desktop.boxes.last().text, QStringLiteral("当前没有正在收听的电台！"));
    QCOMPARE(rig.desktop.boxes.last().style, BoxStyle::Ok);
    QVERIFY(!QFile::exists(rig.favoritesPath()));

    rig.view.raiseTitle(QStringLiteral("VB:test('音乐之声','http://127.0.0.1/m')"));
    rig.view.navigations.clear();
    // answers supplies the reply to the next OkCancel box. Cancel leaves no file and no
    // navigation.
    rig.desktop.answers = {kAnswerCancel};
    QTest::mouseClick(fav, Qt::LeftButton);
    QCOMPARE(rig.desktop.boxes.last().title, QStringLiteral("收藏电台"));
    QCOMPARE(rig.desktop.boxes.last().style, BoxStyle::OkCancel);
    QVERIFY(!QFile::exists(rig.favoritesPath()));
    QVERIFY(rig.view.navigations.isEmpty());

    rig.desktop.answers = {kAnswerOk};
    // Ok writes the page with the plain heading and ends it with the new item line plus CRLF, then
    // shows that page.
    QTest::mouseClick(fav, Qt::LeftButton);
    QCOMPARE(rig.view.navigations, QStringList{rig.favoritesPath()});
    QFile page(rig.favoritesPath());
    QVERIFY(page.open(QIODevice::ReadOnly));
    const QByteArray bytes = page.readAll();
    QVERIFY(bytes.contains(encodePage(plainHeading())));
    QVERIFY(bytes.endsWith(encodePage(BuildItemLine(QStringLiteral("音乐之声"),
                                                    QStringLiteral("http://127.0.0.1/m"))
                                      + QStringLiteral("\r\n"))));

    // "My favorites" shows the page it finds and never rewrites it.
    rig.view.navigations.clear();
    // My favorites navigates to the existing page. Re-reading from offset 0 yields identical
    // bytes, so the page was not rewritten.
    QTest::mouseClick(rig.window->button(QStringLiteral("myshoucang_b")), Qt::LeftButton);
    QCOMPARE(rig.view.navigations, QStringList{rig.favoritesPath()});
    page.seek(0);
    QCOMPARE(page.readAll(), bytes);

    // moren_b brings the view back to homeUrl.
    QTest::mouseClick(rig.window->button(QStringLiteral("moren_b")), Qt::LeftButton);
    QCOMPARE(rig.view.navigations.last(), rig.window->state().homeUrl);
}

// A first start: the data folder is not there yet and the start-up ticker is
// far from the count that makes it. 我的收藏, 收藏 and 添加电台 work all the same.
void MainWindowTest::favoritesButtonsWorkBeforeTheTickerMakesTheFolder()
{
    // Each of the three buttons runs in a fresh Rig with the ticker stopped at 1, so the data
    // folder is absent. The heading each must leave in the page is given with it.
    const QString item = QStringLiteral("VB:test('音乐之声','http://127.0.0.1/m')");
    struct Button {
        const char *store;
        QString heading;
    };
    for (const Button &b : {Button{"myshoucang_b", tipHeading()}, Button{"shoucang_b", plainHeading()},
                            Button{"tianjia_b", tipHeading()}}) {
        Rig rig;
        rig.window->show();
        // Stopping the ticker keeps jiazai at 1, so the folder cannot have been made by the
        // start-up path.
        rig.core().startupTicker()->stop();
        QCOMPARE(rig.window->state().jiazai, QStringLiteral("1"));
        QVERIFY(!QFileInfo::exists(rig.dir.filePath(QStringLiteral("Tonebird"))));
        rig.view.raiseTitle(item);
        rig.desktop.answers = {kAnswerOk};

        bool dialogSaved = false;
        if (qstrcmp(b.store, "tianjia_b") == 0) {
            // tianjia_b opens a modal dialog, and mouseClick returns only after the dialog closes.
            // A zero-delay single shot runs inside the dialog's event loop, fills the dialog and
            // confirms it. Any other modal widget is closed so the loop cannot block the test, and
            // dialogSaved records whether confirm closed the dialog.
            QTimer::singleShot(0, rig.window.get(), [&] {
                auto *dialog = qobject_cast<AddDialog *>(QApplication::activeModalWidget());
                if (!dialog) {
                    if (QWidget *other = QApplication::activeModalWidget())
                        other->close();
                    return;
                }
                dialog->nameBox()->setText(QStringLiteral("新电台"));
                dialog->addressBox()->setText(QStringLiteral("http://127.0.0.1/n"));
                dialog->confirm();
                dialogSaved = !dialog->isVisible();
                if (dialog->isVisible())
                    dialog->reject();
            });
        }
        QTest::mouseClick(rig.window->button(QString::fromLatin1(b.store)), Qt::LeftButton);

        // No box may be a warning, whichever button is tried; the message names the button and the
        // box text.
        for (const FakeDesktop::Box &box : std::as_const(rig.desktop.boxes))
            QVERIFY2(box.style != BoxStyle::Warning, qPrintable((QString::fromLatin1(b.store) + QStringLiteral(": ") + box.text)));
        QFile page(rig.favoritesPath());
        QVERIFY2(page.open(QIODevice::ReadOnly), b.store);
        QVERIFY2(page.readAll().contains(encodePage(b.heading)), b.store);
        // Every button ends with the view showing the favorites page.
        QCOMPARE(rig.view.navigations.last(), rig.favoritesPath());
        if (qstrcmp(b.store, "tianjia_b") == 0)
            QVERIFY(dialogSaved);
    }
}

void MainWindowTest::stationLinkTitlesReachThePanel()
{
    Rig rig;
    rig.window->show();
    // A plain page title becomes the window title. Station titles do not change it, as the later
    // check shows.
    rig.view.raiseTitle(QStringLiteral("我的页面"));
    QCOMPARE(rig.window->windowTitle(), QStringLiteral("我的页面"));

    rig.player.calls.clear();
    // The same station twice restarts it each time: stop, the url, and play, twice over.
    rig.view.raiseTitle(QStringLiteral("VB:test('Radio (FM)','http://x/y')"));
    rig.view.raiseTitle(QStringLiteral("VB:test('Radio (FM)','http://x/y')"));
    QCOMPARE(rig.player.calls,
             (QStringList{QStringLiteral("stop"), QStringLiteral("url:http://x/y"), QStringLiteral("play"),
                          QStringLiteral("stop"), QStringLiteral("url:http://x/y"), QStringLiteral("play")}));
    // Parentheses become spaces in the label: "Radio (FM)" shows as "Radio  FM ".
    QCOMPARE(rig.widget("shoutinging")->property("text").toString(), QStringLiteral("Radio  FM "));
    QCOMPARE(rig.window->windowTitle(), QStringLiteral("我的页面"));

    // A station title with a single argument clears the name, but the stream keeps playing and
    // curUrl is unchanged.
    rig.view.raiseTitle(QStringLiteral("VB:test('中央')"));
    QVERIFY(rig.window->state().shoutinging.isEmpty());
    QVERIFY(rig.window->button(QStringLiteral("stp"))->isVisible());
    QCOMPARE(rig.window->state().curUrl, QStringLiteral("http://x/y"));
}

void MainWindowTest::trayRuleShowsOrPopsTheMenu()
{
    Rig rig;
    TrayController &tray = rig.trayController();
    rig.window->show();
    rig.window->hideToTray(true);
    QVERIFY(!rig.window->isVisible());

    // press(3) neither shows the window nor makes the about box; press(1) shows the window.
    rig.tray.press(3);
    QVERIFY(!rig.window->isVisible());
    QVERIFY(!tray.aboutBox());
    rig.tray.press(1);
    QVERIFY(rig.window->isVisible());

    // press(2, pos) makes the about box, kept hidden, and pops the menu at pos. The menu shows
    // asynchronously, hence QTRY.
    rig.tray.press(2, QPoint(600, 400));
    QVERIFY(tray.aboutBox());
    QVERIFY(!tray.aboutBox()->isVisible()); // made hidden, only to hold the menu
    QMenu *menu = tray.menu();
    QTRY_VERIFY(menu->isVisible());
    QStringList items;
    for (QAction *a : menu->actions())
        items << (a->isSeparator() ? QStringLiteral("-") : a->text());
    QCOMPARE(items, (QStringList{QStringLiteral("播放"), QStringLiteral("收藏电台"), QStringLiteral("-"),
                                 QStringLiteral("软件主页"), QStringLiteral("检查更新"),
                                 QStringLiteral("关于软件"), QStringLiteral("-"),
                                 QStringLiteral("显示界面"), QStringLiteral("-"),
                                 QStringLiteral("收听记录"), QStringLiteral("整理收藏"), QStringLiteral("复制歌名"),
                                 QStringLiteral("歌曲通知"), QStringLiteral("启动时继续播放"),
                                 QStringLiteral("-"), QStringLiteral("退出")}));
    menu->hide();

    // The items at index 3 and 4 each open the site, so siteOpened reaches 2.
    menu->actions().at(3)->trigger();
    menu->actions().at(4)->trigger();
    QCOMPARE(rig.desktop.siteOpened, 2);

    QSignalSpy closed(rig.shell.get(), &PlayerShell::finished);
    // The last item quits: finished fires once, and the icon is removed.
    menu->actions().last()->trigger();
    QCOMPARE(closed.count(), 1);
    QVERIFY(!rig.tray.isAdded());
}

void MainWindowTest::trayIsARemote()
{
    Rig rig;
    // Markup, an ampersand and U+202E, the right-to-left override, check that the favorites
    // submenu shows names as plain text.
    const QString hostile = QStringLiteral("<b>坏</b> & \u202E台");
    for (const auto &[name, address] : {std::pair{QStringLiteral("甲台"), QStringLiteral("http://127.0.0.1/a")},
                                        std::pair{hostile, QStringLiteral("http://127.0.0.1/b")},
                                        std::pair{QStringLiteral("本地"), QStringLiteral("file:///etc/passwd")}})
        QVERIFY(AppendFavoritesItem(FavoritesFile{rig.favoritesPath(), QStringLiteral("file:///site")}, name,
                                    address, tipHeading())
                    .ok);
    QMenu *menu = rig.trayController().menu();
    QAction *playStop = menu->actions().at(0);
    QCOMPARE(playStop->text(), QStringLiteral("播放"));
    // Play stays disabled while no station is current.
    QVERIFY(!playStop->isEnabled()); // nothing to play yet
    QMenu *favorites = menu->actions().at(1)->menu();
    QVERIFY(favorites);
    QCOMPARE(menu->actions().at(1)->text(), QStringLiteral("收藏电台"));
    // The favorites submenu is filled on aboutToShow, so the signal is emitted by hand without
    // popping the menu. In the expected names, "&" is doubled so Qt shows it instead of marking a
    // shortcut, and U+202E is dropped.
    emit menu->aboutToShow();
    QStringList names;
    for (QAction *a : favorites->actions())
        names << a->text();
    // In the page's order; a name is text, never markup, a shortcut or a
    // turn of direction.
    QCOMPARE(names,
             (QStringList{QStringLiteral("甲台"), QStringLiteral("<b>坏</b> && 台"), QStringLiteral("本地")}));

    // A favorite plays as its page link would.
    favorites->actions().at(1)->trigger();
    // Triggering the item sets curUrl and the raw name, as a page link would.
    QCOMPARE(rig.core().state().curUrl, QStringLiteral("http://127.0.0.1/b"));
    QCOMPARE(rig.core().state().shoutinging, hostile);
    rig.player.playbackState = PlaybackState::Playing;
    emit rig.player.changed();
    // The play/stop item's text follows the player's state each time changed is emitted.
    QCOMPARE(playStop->text(), QStringLiteral("停止"));
    // Only radio addresses reach the player.
    favorites->actions().at(2)->trigger();
    QVERIFY(rig.core().state().curUrl.isEmpty());
    QCOMPARE(rig.player.URL(), QStringLiteral("http://127.0.0.1/b"));
    favorites->actions().at(0)->trigger();
    QCOMPARE(rig.player.URL(), QStringLiteral("http://127.0.0.1/a"));

    // The middle click stops and plays; the item does the same.
    rig.player.calls.clear();
    // While playing, the middle click makes exactly one stop call. Reporting Stopped turns the
    // item back to play, and triggering it plays.
    rig.tray.middleClick();
    QCOMPARE(rig.player.calls, QStringList{QStringLiteral("stop")});
    rig.player.playbackState = PlaybackState::Stopped;
    emit rig.player.changed();
    QCOMPARE(playStop->text(), QStringLiteral("播放"));
    playStop->trigger();
    QCOMPARE(rig.player.calls.last(), QStringLiteral("play"));

    // The wheel moves the volume a fifth a turn, up louder.
    rig.core().press(Control::VolumeDown);
    // width and fifth are read after one VolumeDown. fifth is barFull / 5.
    const float width = rig.core().state().vomWidth;
    const float fifth = rig.core().state().barFull / 5.0f;
    rig.tray.scroll(120);
    // +120 raises the bar by one fifth.
    QCOMPARE(rig.core().state().vomWidth, width + fifth);
    rig.tray.scroll(-240);
    rig.tray.scroll(-15); // a fine wheel's step counts as a turn
    // The expected value counts each scroll call as one fifth in the direction of its sign,
    // whatever its size. +1, −1 and −1 leave the bar one fifth below width.
    QCOMPARE(rig.core().state().vomWidth, width - fifth);
}

void MainWindowTest::rightPressPopsTheMenuOnlyFromTheBareBackground_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<bool>("popsMenu");
    // An empty control stands for the bare background, the only row that pops the menu. Each named
    // control covers its own area and must swallow the right press.
    QTest::newRow("bare background") << QString() << true;
    for (const char *covering : {"zhuangtai", "bofangshijian", "shoutinging", "vom", "play",
                                 "min_b", "tonebirdURL"})
        QTest::newRow(covering) << QString::fromLatin1(covering) << false;
}

void MainWindowTest::rightPressPopsTheMenuOnlyFromTheBareBackground()
{
    QFETCH(QString, control);
    QFETCH(bool, popsMenu);
    Rig rig;
    TrayController &tray = rig.trayController();
    rig.window->show();
    // With an empty control, the event goes to the window itself at a point beside the web view
    // well.
    QWidget *target = control.isEmpty() ? rig.window.get()
                                        : rig.window->findChild<QWidget *>(control);
    QVERIFY(target);
    // Left of the well, halfway down it, no control lies.
    const QPoint at = control.isEmpty()
        ? QPoint(layout::main::kWebView.x() / 2, layout::main::kWebView.center().y())
        : QPoint(2, 2);
    // Checks that the point hits the target itself before pressing, so a row cannot pass by
    // hitting some other widget.
    QCOMPARE(childAtWindow(rig.window.get(), target->mapTo(rig.window.get(), at)), target);
    QTest::mousePress(target, Qt::RightButton, {}, at);
    QTest::mouseRelease(target, Qt::RightButton, {}, at);
    // The menu counts as popped only if the about box exists and the menu is visible. It is hidden
    // afterwards so no popup outlives the row.
    QCOMPARE(tray.aboutBox() && tray.menu()->isVisible(), popsMenu);
    if (tray.aboutBox())
        tray.menu()->hide();
}

void MainWindowTest::aboutBoxIsOneAndClosesOnItsBackground()
{
    Rig rig;
    TrayController &tray = rig.trayController();
    tray.showAbout();
    AboutBox *first = tray.aboutBox();
    // A second showAbout returns the same box, not a new one.
    tray.showAbout();
    QCOMPARE(tray.aboutBox(), first);
    QCOMPARE(first->size(), QSize(249, 98));
    QCOMPARE(first->windowTitle(), QStringLiteral("关于 TONEBIRD 2012晴岚版"));
    QVERIFY(first->isVisible());

    // The link opens the site and the box stays; a plain label does nothing.
    auto *link = first->findChild<QLabel *>(QStringLiteral("Label1"));
    // Label1 opens the site and the box stays. A click on Label2 does nothing.
    QTest::mouseClick(link, Qt::LeftButton);
    QCOMPARE(rig.desktop.siteOpened, 1);
    auto *name = first->findChild<QLabel *>(QStringLiteral("Label2"));
    QTest::mouseClick(name, Qt::LeftButton, {}, QPoint(3, 3));
    QVERIFY(tray.aboutBox());

    QPointer<AboutBox> box = first;
    // (245,4), near the top-right of the 249 × 98 box, lies on its background. The box is deleted
    // later, so QTRY waits for the QPointer to become null.
    QTest::mouseClick(first, Qt::LeftButton, {}, QPoint(245, 4));
    QTRY_VERIFY(box.isNull());
    QVERIFY(!tray.aboutBox());

    // The next right press makes it again.
    rig.tray.press(2, QPoint(10, 10));
    QVERIFY(tray.aboutBox());
    tray.menu()->hide();

    // Esc closes it as a click on its background does.
    tray.showAbout();
    box = tray.aboutBox();
    // Esc deletes the box just as a background click does.
    QTest::keyClick(box.data(), Qt::Key_Escape);
    QTRY_VERIFY(box.isNull());
    QVERIFY(!tray.aboutBox());
}

void MainWindowTest::closingTheMainWindowClosesTheAboutBox()
{
    Rig rig;
    TrayController &tray = rig.trayController();
    rig.window->show();
    tray.showAbout();
    QPointer<AboutBox> box = tray.aboutBox();
    rig.window->close();
    // Passes if the box was either deleted or hidden once the main window closed.
    QTRY_VERIFY(box.isNull() || !box->isVisible());
}

void MainWindowTest::addDialogStartsEmptyWithThePreset()
{
    QTemporaryDir dir;
    CoreRig rig(dir.filePath(QStringLiteral("p.htm")));
    // The dialog gets only the core and no parent.
    AddDialog dialog(rig.core, nullptr);
    dialog.show();
    // Waits for exposure so the focus checks mean something. Focus arrives after show, hence QTRY.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("添加电台"));
    QCOMPARE(dialog.size(), QSize(299, 149));
    QCOMPARE(dialog.pos(), QPoint(479, 299));
    QVERIFY(dialog.nameBox()->text().isEmpty());
    QCOMPARE(dialog.addressBox()->text(), QStringLiteral("mms://"));
    QTRY_VERIFY(dialog.nameBox()->hasFocus());
    QTest::keyClick(&dialog, Qt::Key_Tab);
    QVERIFY(dialog.addressBox()->hasFocus());
    QCOMPARE(dialog.nameBox()->palette().color(QPalette::Text), QColor(0, 128, 0));
}

void MainWindowTest::addDialogNameBoxTakesTwentyTwoCharacters()
{
    QTemporaryDir dir;
    CoreRig rig(dir.filePath(QStringLiteral("p.htm")));
    AddDialog dialog(rig.core, nullptr);
    dialog.show();
    // 23 characters are typed one by one, and only 22 are kept.
    typeText(dialog.nameBox(), QStringLiteral("一二三四五六七八九十一二三四五六七八九十二二三"));
    QCOMPARE(dialog.nameBox()->text().size(), 22);

    dialog.nameBox()->clear();
    QApplication::clipboard()->setText(QString(30, QChar(u'电')));
    // A pasted 30-character text is also cut to 22.
    dialog.nameBox()->paste();
    QCOMPARE(dialog.nameBox()->text(), QString(22, QChar(u'电')));
}

void MainWindowTest::addDialogConfirmsOnEnterAndIgnoresEsc()
{
    QTemporaryDir dir;
    CoreRig rig(dir.filePath(QStringLiteral("p.htm")));
    FakeDesktop &desktop = rig.desktop;
    AddDialog dialog(rig.core, nullptr);
    dialog.show();
    // Esc closes nothing.
    QTest::keyClick(dialog.nameBox(), Qt::Key_Escape);
    QTest::keyClick(&dialog, Qt::Key_Escape);
    QVERIFY(dialog.isVisible());
    QVERIFY(desktop.boxes.isEmpty());

    // Enter is 确定: its checks first (no name yet), then the save.
    QTest::keyClick(dialog.nameBox(), Qt::Key_Return);
    QCOMPARE(desktop.boxes.size(), 1);
    QCOMPARE(desktop.boxes.last().text, QStringLiteral("请输入电台名称！"));
    QVERIFY(dialog.isVisible());
    typeText(dialog.nameBox(), QStringLiteral("台"));
    dialog.addressBox()->setText(QStringLiteral("mms://enter"));
    // Key_Enter, the keypad key, also confirms. With a name and an address, the save succeeds, and
    // the dialog is accepted and hidden.
    QTest::keyClick(dialog.addressBox(), Qt::Key_Enter);
    QCOMPARE(desktop.boxes.last().text, QStringLiteral("已成功添加至'我的收藏'！"));
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(!dialog.isVisible());
}

void MainWindowTest::addDialogWarningsKeepTheTexts()
{
    QTemporaryDir dir;
    CoreRig rig(dir.filePath(QStringLiteral("p.htm")));
    FakeDesktop &desktop = rig.desktop;
    AddDialog dialog(rig.core, nullptr);
    dialog.show();
    dialog.nameBox()->setText(QStringLiteral("我的台"));
    dialog.addressBox()->setText(QStringLiteral("ftp://x"));
    QTest::mouseClick(dialog.button(QStringLiteral("queding_b")), Qt::LeftButton);
    QCOMPARE(desktop.boxes.size(), 1);
    QCOMPARE(desktop.boxes.last().text,
             QStringLiteral("只能添加 http://、https://、mms://、mmsh://、mmst:// 或 rtsp:// 开头的电台地址！"));
    QCOMPARE(desktop.boxes.last().title, QStringLiteral("添加失败！"));
    QCOMPARE(desktop.boxes.last().style, BoxStyle::Warning);
    QVERIFY(dialog.isVisible());
    QCOMPARE(dialog.nameBox()->text(), QStringLiteral("我的台"));
    QCOMPARE(dialog.addressBox()->text(), QStringLiteral("ftp://x"));
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("p.htm"))));

    // Cancel rejects the dialog, and the page still does not exist.
    QTest::mouseClick(dialog.button(QStringLiteral("quxiao_b")), Qt::LeftButton);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("p.htm"))));
}

void MainWindowTest::addDialogSavesAndCloses()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.htm"));
    CoreRig rig(path);
    FakeDesktop &desktop = rig.desktop;
    // Two adds go into the same page, whose first and second saves expect different box titles.
    // The name "  " is accepted in both.
    const std::pair<QString, QString> adds[] = {{QStringLiteral("添加成功!！"), QStringLiteral("mms://a")},
                                                {QStringLiteral("添加成功"), QStringLiteral("mms://b")}};
    for (const auto &[title, address] : adds) {
        AddDialog dialog(rig.core, nullptr);
        dialog.show();
        dialog.nameBox()->setText(QStringLiteral("  "));
        dialog.addressBox()->setText(address);
        QTest::mouseClick(dialog.button(QStringLiteral("queding_b")), Qt::LeftButton);
        QCOMPARE(desktop.boxes.last().title, title);
        QCOMPARE(desktop.boxes.last().text, QStringLiteral("已成功添加至'我的收藏'！"));
        QCOMPARE(desktop.boxes.last().style, BoxStyle::Information);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }
    QFile page(path);
    QVERIFY(page.open(QIODevice::ReadOnly));
    const QByteArray bytes = page.readAll();
    QVERIFY(bytes.contains(encodePage(tipHeading())));
    // Each address appears exactly once in the page.
    for (const auto &[title, address] : adds)
        QCOMPARE(bytes.count(encodePage(BuildItemLine(QStringLiteral("  "), address))), 1);

    // An address already there: said, the page as it was, the dialog stays.
    AddDialog again(rig.core, nullptr);
    again.show();
    again.nameBox()->setText(QStringLiteral("另一个名字"));
    again.addressBox()->setText(QStringLiteral("mms://b"));
    QTest::mouseClick(again.button(QStringLiteral("queding_b")), Qt::LeftButton);
    QCOMPARE(desktop.boxes.last().text, QStringLiteral("已在收藏中"));
    QCOMPARE(desktop.boxes.last().title, QStringLiteral("添加电台"));
    QVERIFY(again.isVisible());
    QCOMPARE(again.nameBox()->text(), QStringLiteral("另一个名字"));
    page.seek(0);
    QCOMPARE(page.readAll(), bytes);

    // A page that cannot be written: a clear message and the dialog stays.
    CoreRig blockedRig(dir.filePath(QStringLiteral("p.htm/under-a-file.htm")));
    AddDialog blocked(blockedRig.core, nullptr);
    blocked.show();
    blocked.nameBox()->setText(QStringLiteral("台"));
    blocked.addressBox()->setText(QStringLiteral("mms://b"));
    QTest::mouseClick(blocked.button(QStringLiteral("queding_b")), Qt::LeftButton);
    QCOMPARE(blockedRig.desktop.boxes.last().title, QStringLiteral("添加失败！"));
    QVERIFY(blocked.isVisible());
    QCOMPARE(blocked.nameBox()->text(), QStringLiteral("台"));
}

QTEST_MAIN(MainWindowTest)
#include "mainwindow_test.moc"
