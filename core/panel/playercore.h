#pragma once

#include "core/bridge/nowplaying.h"
#include "core/bridge/stationbridge.h"
#include "core/bridge/titleinbox.h"
#include "core/favorites/favoritescommands.h"
#include "core/favorites/playlistfile.h"
#include "core/panel/boxgate.h"
#include "core/panel/panel.h"
#include "core/settings/settings.h"

#include <QThreadPool>

#include <functional>

class QTimer;

namespace tonebird {

class Desktop;
class MediaPlayer;
class WebView;

// What the core is given; it builds nothing of the platform itself.
struct CoreParts {
    MediaPlayer &player;
    WebView &view;
    Desktop &desktop;
    FavoritesFile favorites;
    QString dataFolder;
    // Where the user's choices are kept (none: they last while it runs).
    SettingsFile settings = {};
};

// The player's core: owns what plays and what the panel shows (the state,
// the station bridge, the favorites commands, the page titles waiting to be
// handled), and refreshes status and position twice a second. Windows draw
// it and hand it presses; the tray, the desktop's media controls and a
// second start call it directly. It lives as long as the program, whether a
// window is shown or not.
class PlayerCore final : public Panel {
    Q_OBJECT
public:
    explicit PlayerCore(CoreParts parts, QObject *parent = nullptr);
    ~PlayerCore() override;

    const MainState &state() const override { return m_state; }
    QString stationToolTip() const override;
    void press(Control control) override;
    void addStation(const QString &name, const QString &address,
                    std::function<void(bool saved)> done) override;
    void backgroundPress(int buttons, QPoint globalPos) override;

    const NowPlayingFeed &nowPlaying() const { return m_nowPlaying; }
    QTimer *startupTicker() const { return m_timer2; }
    const FavoritesFile &favorites() const { return m_favorites; }
    // Runs `write` (a write of the settings file) on the core's settings
    // writer: after the writes given before it, never on the caller's
    // thread, and done before the core ends.
    void keepSetting(std::function<void()> write);
    // The one way the player's boxes open (and the site with them): every
    // part of the player process asks it, never the desktop itself.
    BoxGate &boxes() { return m_desktop; }

    // Runs the start-up ticker once (the timer's own tick).
    void startupTick();
    // The desktop's media controls and remote commands: runs a playback
    // handler as a press on the panel would, and shows the result.
    void runPlayback(const std::function<void(StationBridge &, const MainState &)> &handler);
    // The favorites, in their page's order; none without a page.
    QList<PlaylistEntry> favoriteStations() const;
    // Plays a favorite as its link on the favorites page would (a radio
    // address or nothing).
    void playFavorite(const PlaylistEntry &station);
    // Plays the favorite `step` places from the current station (1 the
    // next, -1 the previous), round past the ends; from a station that is no
    // favorite, the first (or the last). Nothing without favorites.
    void stepFavorites(int step);
    // What the player does beside playing ("录音中 mm:ss"): shown in place of
    // the status and told to the desktop while set; "" for nothing.
    void setStatusNote(const QString &note);
    // The desktop's word on the network: false while it says there is none.
    // A station that fails meanwhile says 没有网络; when the network comes
    // back, the station the user last asked for is tried again, once, if it
    // failed.
    void setNetworkOnline(bool online);
    bool networkOnline() const { return !m_bridge.offline(); }
    // The favorites page changed behind the view's back (整理收藏, an import
    // from the command line, a healed address): shown again when the view
    // shows it, so its links carry what the file holds.
    void favoritesRewritten();
    // Whether the favorites page on disk changed since the last look (its
    // size or times); favoritesChanged() when it did. Done after every
    // handler of the core.
    void checkFavorites();
    // The program ends: the player stops.
    void stopForExit();
    // Titles that waited for a box or dialog (of any process) to close.
    void handleWaitingTitles();

    // The tray's 歌曲通知: whether each new title is told to the desktop.
    // Off until the user turns it on; kept in the settings file.
    bool songNotifications() const { return m_songNotifications; }
    void setSongNotifications(bool on);
    // The tray's 启动时继续播放: whether the station last chosen plays at
    // start. Off until the user turns it on; kept in the settings file, as
    // are the volume and that station whenever they change.
    bool resumeAtStart() const { return m_resumeAtStart; }
    void setResumeAtStart(bool on);
    // A station was given to play at start (an address on the command
    // line): it plays in place of the last one, which is left alone.
    void stationGivenAtStart() { m_stationGiven = true; }
    // 复制歌名: "station — title" of what plays, on one line; "" while no
    // station is chosen.
    QString songToCopy() const;

signals:
    // min was pressed: hide the window to the tray.
    void hideRequested();
    // clo was pressed: the program ends.
    void closeRequested();
    void backgroundPressed(int buttons, QPoint globalPos);
    // The data folder could not be made at start-up.
    void dataFolderFailed(const QString &why);
    void songNotificationsChanged(bool on);
    void resumeAtStartChanged(bool on);
    // The favorites page on disk changed (here or elsewhere).
    void favoritesChanged();

private:
    template <typename Fn> void run(Fn &&handler);
    // The station label's line anew, from the state and what plays.
    void refreshSongLine();
    // Keeps the volume and the station in the settings file when they changed:
    // written beside the event loop (m_keeper), so that no write of the file
    // (each one synced to the disk) stands between a choice and its sound.
    void rememberChoices();
    // 启动时继续播放: the station kept from the last run, unless one plays already.
    void resumeLastStation();
    void pageTitle(const QString &title, const QString &pageAddress);

    MediaPlayer &m_player;
    WebView &m_view;
    BoxGate m_desktop;
    FavoritesFile m_favorites;
    QString m_dataFolder;
    SettingsFile m_settings;
    bool m_songNotifications = false;
    bool m_resumeAtStart = false;
    bool m_stationGiven = false;
    int m_keptFifths = -1;
    QString m_keptName;
    QString m_keptAddress;
    // One thread: the writes reach the file in the order they were made.
    // Waited for when the core ends.
    QThreadPool m_keeper;

    MainState m_state;
    StationBridge m_bridge;
    FavoritesCommands m_favoritesCommands;
    NowPlayingFeed m_nowPlaying;
    TitleInbox m_titles;
    bool m_handlingTitles = false;
    QString m_statusNote;
    QString m_favoritesStamp;

    QTimer *m_timer1 = nullptr;
    QTimer *m_timer2 = nullptr;
    QTimer *m_timer3 = nullptr;
};

} // namespace tonebird
