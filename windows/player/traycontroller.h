#pragma once

#include <QMenu>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>

#include "core/bridge/nowplaying.h"
#include "core/favorites/playlistfile.h"
#include "windows/player/aboutbox.h"
#include "windows/player/historywindow.h"
#include "windows/player/organizewindow.h"

class QAction;

namespace tonebird {

class AboutBox;
class Desktop;
class PlayerCore;
class SongStore;
class TrayIcon;

// What the tray's items do to the program.
struct TrayActions {
    std::function<void()> showWindow; // bring the main window back
    std::function<void()> quit;       // stop, close, end the program
};

// The player's own items of the tray menu: recording, the sleep timer, even
// loudness, favorites in and out.
struct TrayPlayerItems {
    std::function<void()> toggleRecording;
    std::function<bool()> recording;
    std::function<void(int minutes)> sleepAfter; // 0 cancels
    std::function<bool()> sleeping;
    std::function<void(bool on)> setEvenLoudness;
    std::function<bool()> evenLoudness;
    std::function<void()> importFavorites;
    std::function<void()> exportFavorites;
};

// The tray as a remote control: play or stop, a favorite, the volume.
struct TrayRemote {
    std::function<void()> playPause;                    // stop while active, else play
    std::function<QList<PlaylistEntry>()> favorites;     // the favorites, in their page's order
    std::function<void(const PlaylistEntry &)> playFavorite;
    std::function<void(int fifths)> moveVolume;         // above zero louder
};

// The tray rule and the tray menu: a left press brings the main window back,
// a right press pops up the menu held by the about box. What its items show
// and do about the songs is the core's: it draws the core's 歌曲通知 and
// 启动时继续播放 and copies the song the core names.
class TrayController final : public QObject {
    Q_OBJECT
public:
    TrayController(PlayerCore &core, TrayActions actions, TrayIcon &tray, Desktop &desktop,
                   QString siteAddress, QObject *parent = nullptr);
    ~TrayController() override;

    // A press on the icon or on the main window's bare background.
    void press(int buttons, QPoint globalPos);
    void showAbout();

    AboutBox *aboutBox() const { return m_about; }
    // The menu, making its holder when there is none.
    QMenu *menu();
    // The same items in a menu of its own, for a notification area that
    // shows an icon's menu itself.
    std::unique_ptr<QMenu> makeDesktopMenu();

    // What plays changed: the tray icon's tooltip and 播放/停止 show it anew.
    void showNowPlaying();
    // Heads the menus made from now on with 播放/停止 and 收藏电台, and
    // takes the middle click and the wheel over the icon.
    void setRemote(TrayRemote remote);
    // Adds the player's items to the menus made from now on.
    void setPlayerItems(TrayPlayerItems items);
    // Lines the tooltip shows below what plays (the recording, the time
    // left), and the items brought up to date.
    void setPlayerStatus(const QStringList &lines);
    // The program ends: the about box, its menu and the history go.
    void closeAll();

    // 收听记录 shows the songs kept in `store` (none: an empty history). A
    // store that had to start anew is said once, in a box.
    void useSongHistory(SongStore *store);
    // 收听记录: shows the history window, loading it anew.
    void showHistory();
    // A song was kept: a history on screen shows it.
    void songKept();
    HistoryWindow *historyWindow() const { return m_history; }
    // 整理收藏: shows the window that renames, moves and deletes favorites,
    // reading the page anew.
    void showOrganizer();
    OrganizeWindow *organizeWindow() const { return m_organize; }
    // 复制歌名: the core's "station — title" of what plays to the clipboard.
    void copySong();

signals:
    // The tray icon's tooltip should now read `text`.
    void trayToolTipChanged(const QString &text);

private:
    AboutBox *ensureAboutBox();
    void addItems(QMenu *menu);
    void addPlayerItems(QMenu *menu);
    void addRemoteItems(QMenu *menu);
    void fillFavorites(QMenu *submenu);
    void refreshPlayStop();
    void refreshPlayerItems();
    void emitToolTip();
    // The core's checks: 歌曲通知 and 启动时继续播放.
    void drawChecks();

    PlayerCore &m_core;
    TrayActions m_actions;
    TrayIcon &m_tray;
    Desktop &m_desktop;
    QString m_siteAddress;
    QPointer<AboutBox> m_about;
    SongStore *m_store = nullptr;
    QPointer<HistoryWindow> m_history;
    QPointer<OrganizeWindow> m_organize;
    // Items both menus share, so that a check shows in either.
    QAction *m_historyItem = nullptr;
    QAction *m_organizeItem = nullptr;
    QAction *m_copyItem = nullptr;
    QAction *m_notifyItem = nullptr;
    QAction *m_resumeItem = nullptr;
    TrayPlayerItems m_playerItems;
    TrayRemote m_remote;
    QList<QPointer<QAction>> m_playStopActions;
    QList<QPointer<QAction>> m_recordActions;
    QList<QPointer<QAction>> m_loudnessActions;
    QList<QPointer<QAction>> m_cancelSleepActions;
    QStringList m_statusLines;
};

} // namespace tonebird
