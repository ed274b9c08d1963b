/*
 * Connects the tray icon and the tray menus to the player core and to callbacks the program
 * supplies. A right press pops up a menu owned by the about box, which is built once, the first
 * time it is needed. makeDesktopMenu builds a second menu through the same addItems, and both
 * menus hold the same five items, so each item keeps a single check state. setRemote and
 * setPlayerItems only shape menus built after them, while the refresh methods walk lists of
 * QPointers to reach every copy of a changing item. The history and organizer windows are made
 * when first shown, delete themselves on close, and are tracked by QPointer.
 */
#include "windows/player/traycontroller.h"

#include "windows/player/aboutbox.h"
#include "windows/player/historywindow.h"
#include "core/bridge/nowplaying.h"
#include "core/favorites/organizer.h"
#include "core/history/song.h"
#include "core/panel/playercore.h"
#include "core/services/desktop.h"
#include "core/services/songstore.h"
#include "core/services/trayicon.h"
#include "core/wholetext.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QSignalBlocker>

namespace tonebird {

TrayController::TrayController(PlayerCore &core, TrayActions actions, TrayIcon &tray, Desktop &desktop,
                               QString siteAddress, QObject *parent)
    : QObject(parent), m_core(core), m_actions(std::move(actions)), m_tray(tray), m_desktop(desktop),
      m_siteAddress(std::move(siteAddress))
{
    // `press` gets the or'd button value, so a press of left and right together (3) does nothing
    // there.
    connect(&tray, &TrayIcon::pressed, this, &TrayController::press);
    connect(&tray, &TrayIcon::middleClicked, this, [this] {
        // m_remote stays empty until setRemote, and it is read at click time, so a remote set
        // later takes effect here at once.
        if (m_remote.playPause)
            m_remote.playPause();
    });
    // Each wheel event moves the volume one fifth whatever its size: a delta of 120 gives +1, -240
    // gives -1, and 0 is ignored.
    connect(&tray, &TrayIcon::scrolled, this, [this](int delta) {
        if (m_remote.moveVolume && delta != 0)
            m_remote.moveVolume(delta > 0 ? 1 : -1);
    });

    // These five items are made once, with the controller as parent, so adding them to both menus
    // reuses one action each.
    m_historyItem = new QAction(QStringLiteral("收听记录"), this);
    m_historyItem->setObjectName(QStringLiteral("history"));
    connect(m_historyItem, &QAction::triggered, this, &TrayController::showHistory);
    m_organizeItem = new QAction(QStringLiteral("整理收藏"), this);
    m_organizeItem->setObjectName(QStringLiteral("organize"));
    connect(m_organizeItem, &QAction::triggered, this, &TrayController::showOrganizer);
    m_copyItem = new QAction(QStringLiteral("复制歌名"), this);
    m_copyItem->setObjectName(QStringLiteral("copysong"));
    connect(m_copyItem, &QAction::triggered, this, &TrayController::copySong);
    m_notifyItem = new QAction(QStringLiteral("歌曲通知"), this);
    m_notifyItem->setObjectName(QStringLiteral("notify"));
    m_notifyItem->setCheckable(true);
    // The check is the core's: a press asks the core, and the item draws
    // what the core then holds.
    connect(m_notifyItem, &QAction::triggered, this, [this](bool on) {
        m_core.setSongNotifications(on);
        drawChecks();
    });
    // The core can change the setting from elsewhere, so the check is redrawn on its signal as
    // well.
    connect(&m_core, &PlayerCore::songNotificationsChanged, this, &TrayController::drawChecks);
    m_resumeItem = new QAction(QStringLiteral("启动时继续播放"), this);
    m_resumeItem->setObjectName(QStringLiteral("resume"));
    m_resumeItem->setCheckable(true);
    connect(m_resumeItem, &QAction::triggered, this, [this](bool on) {
        m_core.setResumeAtStart(on);
        drawChecks();
    });
    connect(&m_core, &PlayerCore::resumeAtStartChanged, this, &TrayController::drawChecks);
    // The checks start out as the core holds them, before any menu shows them.
    drawChecks();
}

void TrayController::closeAll()
{
    // The history and organizer set WA_DeleteOnClose when made, so closing them also deletes them,
    // and their QPointers then read null.
    if (m_about)
        m_about->close();
    if (m_history)
        m_history->close();
    if (m_organize)
        m_organize->close();
}

TrayController::~TrayController()
{
    // Deleting a null QPointer does nothing, so windows that are already gone are skipped; the
    // about box has no parent, so it and its child menu are deleted here.
    delete m_about;
    delete m_history;
    delete m_organize;
}

void TrayController::press(int buttons, QPoint globalPos)
{
    // Only a left press alone (1) shows the window, and only a right press alone (2) pops up the
    // menu.
    if (buttons == 1)
        m_actions.showWindow();
    if (buttons == 2)
        menu()->popup(globalPos);
}

QMenu *TrayController::menu()
{
    // The menu is a child of the about box, so asking for it makes the box too.
    return ensureAboutBox()->popmenu();
}

void TrayController::showAbout()
{
    AboutBox *box = ensureAboutBox();
    box->show();
    box->raise();
    // It takes the keys, so Esc closes it.
    box->activateWindow();
}

AboutBox *TrayController::ensureAboutBox()
{
    // One about box per controller: later calls return the same box, and with it the same menu.
    if (m_about)
        return m_about;
    m_about = new AboutBox(m_desktop, m_siteAddress);
    // Over the main window, or on the primary screen while it is hidden.
    m_desktop.openOverWindow(*m_about);
    // Parented to the box, so the menu goes when the box is deleted.
    auto *popmenu = new QMenu(m_about);
    popmenu->setObjectName(QStringLiteral("popmenu"));
    popmenu->setStyleSheet(QStringLiteral(
        "QMenu { background: #f4faec; border: 1px solid #3f7a2c; padding: 3px 0; }"
        "QMenu::item { color: #1f3d16; padding: 4px 26px 4px 22px; }"
        "QMenu::item:selected { background: #6fae3c; color: white; }"
        "QMenu::separator { height: 1px; background: #b9d6a2; margin: 3px 8px; }"));
    // The items are added now, so a remote or player items set after this first call never appear
    // in this menu.
    addItems(popmenu);
    m_about->setMenu(popmenu);
    return m_about;
}

void TrayController::addItems(QMenu *menu)
{
    addRemoteItems(menu);
    menu->addAction(QStringLiteral("软件主页"), this, [this] { m_desktop.openSite(); })
        ->setObjectName(QStringLiteral("home"));
    // Checking for updates opens the same site as the home page.
    menu->addAction(QStringLiteral("检查更新"), this, [this] { m_desktop.openSite(); })
        ->setObjectName(QStringLiteral("update"));
    menu->addAction(QStringLiteral("关于软件"), this, [this] { showAbout(); })
        ->setObjectName(QStringLiteral("about"));
    menu->addSeparator()->setObjectName(QStringLiteral("b"));
    menu->addAction(QStringLiteral("显示界面"), this, [this] { m_actions.showWindow(); })
        ->setObjectName(QStringLiteral("show"));
    menu->addSeparator()->setObjectName(QStringLiteral("c"));
    menu->addAction(m_historyItem);
    menu->addAction(m_organizeItem);
    menu->addAction(m_copyItem);
    menu->addAction(m_notifyItem);
    menu->addAction(m_resumeItem);
    addPlayerItems(menu);
    menu->addSeparator()->setObjectName(QStringLiteral("a"));
    menu->addAction(QStringLiteral("退出"), this, [this] { m_actions.quit(); })
        ->setObjectName(QStringLiteral("exit"));
}

// The caller owns this menu; its changing items join the same QPointer lists, so each refresh
// reaches both menus.
std::unique_ptr<QMenu> TrayController::makeDesktopMenu()
{
    auto desktopMenu = std::make_unique<QMenu>();
    desktopMenu->setObjectName(QStringLiteral("desktopmenu"));
    addItems(desktopMenu.get());
    return desktopMenu;
}

void TrayController::setRemote(TrayRemote remote)
{
    // Only stored: menus already built keep the items they had.
    m_remote = std::move(remote);
}

void TrayController::addRemoteItems(QMenu *menu)
{
    // Without playPause there is neither 播放/停止 nor 收藏电台.
    if (!m_remote.playPause)
        return;
    QAction *playStop = menu->addAction(QStringLiteral("播放"), this, [this] { m_remote.playPause(); });
    playStop->setObjectName(QStringLiteral("playstop"));
    // Kept so refreshPlayStop updates the copy in every menu.
    m_playStopActions << playStop;
    refreshPlayStop();

    QMenu *favorites = menu->addMenu(QStringLiteral("收藏电台"));
    favorites->setObjectName(QStringLiteral("favorites"));
    favorites->setStyleSheet(menu->styleSheet());
    // Read anew each time it opens: the page changes behind the menu's back.
    fillFavorites(favorites);
    // The submenu is the context of both connections, so they end when it is destroyed.
    connect(menu, &QMenu::aboutToShow, favorites, [this, favorites] { fillFavorites(favorites); });
    connect(favorites, &QMenu::aboutToShow, favorites, [this, favorites] { fillFavorites(favorites); });
    menu->addSeparator()->setObjectName(QStringLiteral("remote"));
}

void TrayController::fillFavorites(QMenu *submenu)
{
    // The old entries go before the list is read anew, so entries are never doubled.
    submenu->clear();
    // With no favorites callback the list is empty and only the placeholder shows.
    const QList<PlaylistEntry> stations = m_remote.favorites ? m_remote.favorites() : QList<PlaylistEntry>{};
    for (const PlaylistEntry &station : stations) {
        // A name from the page, shown as it is: & would make a shortcut.
        QString text = withoutFormatCharacters(station.name).simplified();
        // A name of 50 characters is cut by cutWhole at 40 and gets an ellipsis, while one of
        // exactly 40 is kept whole.
        if (text.size() > 40)
            text = cutWhole(text, 40) + QChar(0x2026);
        // Escaped after the cut, so the doubled & never counts toward the 40.
        text.replace(u'&', QStringLiteral("&&"));
        // A name that cleans down to nothing shows the first 40 characters of the station's
        // address instead.
        QAction *item = submenu->addAction(text.isEmpty() ? station.address.left(40) : text);
        item->setObjectName(QStringLiteral("favorite"));
        // The station is captured by value, so the item plays what it showed even after the list
        // is read again.
        connect(item, &QAction::triggered, this, [this, station] {
            if (m_remote.playFavorite)
                m_remote.playFavorite(station);
        });
    }
    if (stations.isEmpty())
        submenu->addAction(QStringLiteral("（还没有收藏的电台）"))->setEnabled(false);
}

void TrayController::refreshPlayStop()
{
    const NowPlaying &now = m_core.nowPlaying().current();
    // Only the exact status "Playing" reads as playing; any other status shows 播放.
    const bool playing = now.status == QStringLiteral("Playing");
    for (const QPointer<QAction> &a : std::as_const(m_playStopActions)) {
        // An entry's menu may be gone, which leaves a null QPointer in the list; it is skipped.
        if (!a)
            continue;
        a->setText(playing ? QStringLiteral("停止") : QStringLiteral("播放"));
        // Without a station, neither playing nor stopping is offered.
        a->setEnabled(now.hasStation);
    }
}

void TrayController::showNowPlaying()
{
    refreshPlayStop();
    emitToolTip();
}

void TrayController::emitToolTip()
{
    // The core's text comes first, then each status line on a line of its own: two lines a and b
    // give tip + "\na" + "\nb".
    QString tip = trayToolTip(m_tray.tip(), m_core.nowPlaying().current());
    for (const QString &line : m_statusLines)
        tip += u'\n' + line;
    emit trayToolTipChanged(tip);
}

void TrayController::setPlayerItems(TrayPlayerItems items)
{
    // Only stored, like setRemote: it shapes menus built from now on.
    m_playerItems = std::move(items);
}

void TrayController::setPlayerStatus(const QStringList &lines)
{
    // The items are refreshed even when the lines are the same, because recording, sleep and
    // loudness can change without any change of text; the tooltip is only sent again when the
    // lines differ.
    refreshPlayerItems();
    if (lines == m_statusLines)
        return;
    m_statusLines = lines;
    emitToolTip();
}

void TrayController::addPlayerItems(QMenu *menu)
{
    // A toggleRecording callback is what adds the whole group of player items.
    if (!m_playerItems.toggleRecording)
        return;
    const TrayPlayerItems &items = m_playerItems;
    menu->addSeparator()->setObjectName(QStringLiteral("tools"));
    // The lambdas read m_playerItems when triggered, not when built.
    QAction *record = menu->addAction(QStringLiteral("开始录音"), this, [this] { m_playerItems.toggleRecording(); });
    record->setObjectName(QStringLiteral("record"));
    m_recordActions << record;

    QMenu *sleep = menu->addMenu(QStringLiteral("定时停止"));
    sleep->setObjectName(QStringLiteral("sleep"));
    sleep->setStyleSheet(menu->styleSheet());
    // Five fixed choices, each passing its minutes to sleepAfter; 取消 passes 0.
    for (const int minutes : {15, 30, 45, 60, 90}) {
        sleep->addAction(QStringLiteral("%1 分钟").arg(minutes), this,
                         [this, minutes] { m_playerItems.sleepAfter(minutes); })
            ->setObjectName(QStringLiteral("sleep%1").arg(minutes));
    }
    sleep->addSeparator();
    QAction *cancel = sleep->addAction(QStringLiteral("取消"), this, [this] { m_playerItems.sleepAfter(0); });
    cancel->setObjectName(QStringLiteral("sleepcancel"));
    // Kept so refreshPlayerItems can enable 取消 only while a timer runs.
    m_cancelSleepActions << cancel;

    QAction *loudness = menu->addAction(QStringLiteral("音量均衡"));
    loudness->setObjectName(QStringLiteral("evenloudness"));
    loudness->setCheckable(true);
    // It listens to toggled, which setChecked also emits, so the refresh blocks signals when it
    // sets the check.
    connect(loudness, &QAction::toggled, this, [this](bool on) { m_playerItems.setEvenLoudness(on); });
    m_loudnessActions << loudness;

    // Import and export appear only when their callbacks are given.
    if (items.importFavorites)
        menu->addAction(QStringLiteral("导入收藏…"), this, [this] { m_playerItems.importFavorites(); })
            ->setObjectName(QStringLiteral("importfavorites"));
    if (items.exportFavorites)
        menu->addAction(QStringLiteral("导出收藏…"), this, [this] { m_playerItems.exportFavorites(); })
            ->setObjectName(QStringLiteral("exportfavorites"));
    // A new menu starts with the current recording, sleep and loudness states.
    refreshPlayerItems();
}

void TrayController::refreshPlayerItems()
{
    if (!m_playerItems.toggleRecording)
        return;
    // A missing query callback reads as false.
    const bool recording = m_playerItems.recording && m_playerItems.recording();
    for (const QPointer<QAction> &a : std::as_const(m_recordActions)) {
        if (a)
            a->setText(recording ? QStringLiteral("停止录音") : QStringLiteral("开始录音"));
    }
    const bool sleeping = m_playerItems.sleeping && m_playerItems.sleeping();
    for (const QPointer<QAction> &a : std::as_const(m_cancelSleepActions)) {
        if (a)
            a->setEnabled(sleeping);
    }
    const bool even = m_playerItems.evenLoudness && m_playerItems.evenLoudness();
    for (const QPointer<QAction> &a : std::as_const(m_loudnessActions)) {
        // The check only changes when it differs, and the blocker keeps that change from calling
        // setEvenLoudness back.
        if (a && a->isChecked() != even) {
            const QSignalBlocker quiet(a);
            a->setChecked(even);
        }
    }
}

void TrayController::copySong()
{
    const QString text = m_core.songToCopy();
    // An empty text leaves the clipboard as it was.
    if (!text.isEmpty())
        QApplication::clipboard()->setText(text);
}

void TrayController::drawChecks()
{
    // Both blockers last to the end of the method, so drawing the core's values never emits the
    // items' signals.
    const QSignalBlocker quiet(m_notifyItem);
    m_notifyItem->setChecked(m_core.songNotifications());
    const QSignalBlocker quietToo(m_resumeItem);
    m_resumeItem->setChecked(m_core.resumeAtStart());
}

void TrayController::useSongHistory(SongStore *store)
{
    m_store = store;
    // Without a store, a reload shows an empty history.
    if (!store)
        return;
    connect(store, &SongStore::loaded, this, [this](const QList<Song> &songs) {
        // Loaded songs reach the window only while it exists.
        if (m_history)
            m_history->showSongs(songs);
    });
    // Said once, and only after the current event: a box waits for its
    // answer, the player plays on.
    connect(store, &SongStore::setAside, this, [this](const QString &message) {
        m_desktop.messageBox(message, QStringLiteral("收听记录"), BoxStyle::Warning);
    }, Qt::QueuedConnection);
}

void TrayController::showHistory()
{
    // A new window is made again after a close has deleted the last one.
    if (!m_history) {
        m_history = new HistoryWindow;
        m_history->setAttribute(Qt::WA_DeleteOnClose);
        m_desktop.openOverWindow(*m_history);
        connect(m_history, &HistoryWindow::reloadRequested, this, [this] {
            if (m_store)
                m_store->load();
            else
                m_history->showSongs({});
        });
    }
    // A window already on screen is reloaded here before it is raised.
    if (m_history->isVisible())
        emit m_history->reloadRequested();
    m_history->show();
    m_history->raise();
    m_history->activateWindow();
}

void TrayController::showOrganizer()
{
    if (!m_organize) {
        // The organizer reads the core's favorites; parented to the window, it is deleted when the
        // window closes, and its two connections end with it.
        auto *organizer = new FavoritesOrganizer(m_core.favorites());
        m_organize = new OrganizeWindow(*organizer);
        organizer->setParent(m_organize);
        m_organize->setAttribute(Qt::WA_DeleteOnClose);
        m_desktop.openOverWindow(*m_organize);
        // Its rewrites show on a favorites page that is shown, and reach the
        // media controls; a change elsewhere shows in it.
        connect(organizer, &FavoritesOrganizer::pageRewritten, &m_core, &PlayerCore::favoritesRewritten);
        connect(&m_core, &PlayerCore::favoritesChanged, organizer, &FavoritesOrganizer::reload);
    }
    m_organize->show();
    m_organize->raise();
    m_organize->activateWindow();
}

void TrayController::songKept()
{
    // Loads only when a history is on screen and a store exists; the songs then come back through
    // SongStore::loaded.
    if (m_history && m_history->isVisible() && m_store)
        m_store->load();
}

} // namespace tonebird
