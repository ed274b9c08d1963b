#pragma once

#include "core/panel/mainstate.h"
#include "core/favorites/favoritespage.h"

namespace tonebird {

class Desktop;
class MediaPlayer;
class WebView;

// Turns page titles into playback and carries out the panel's own playback
// controls: play/stop, the status and position refreshes and the volume.
class StationBridge {
public:
    StationBridge(MainState &state, MediaPlayer &player, WebView &view, Desktop &desktop,
                  FavoritesFile favorites);

    // A title the page at `pageAddress` set. Only our own pages (under the
    // site root, or the favorites page) command the player; any other page's
    // title is only the caption.
    void titleChange(const QString &title, const QString &pageAddress);

    // Plays `url` as the station `name`, as a play command from our page
    // would (refused when it is not a radio address).
    void playStation(const QString &name, const QString &url) { play(name, url); }

    void playClicked();
    void stopClicked();
    void volumeUpClicked();
    void volumeDownClicked();
    void statusTick();
    void positionTick();

    // The desktop says there is no network: a station that fails for want
    // of it says so rather than blaming the station.
    void setOffline(bool offline) { m_offline = offline; }
    bool offline() const { return m_offline; }

private:
    void swapPlayStop();
    void play(const QString &name, const QString &url);

    MainState &m_state;
    MediaPlayer &m_player;
    WebView &m_view;
    Desktop &m_desktop;
    FavoritesFile m_favorites;
    // The last play command named an address that is not a radio station's.
    bool m_refused = false;
    bool m_offline = false;
    // The name label asks the user to choose a station.
    bool m_prompting = false;
    // The page whose command was last turned into a caption: its next ones
    // are logged at info only, so that a page cannot flood the log.
    QString m_lastForeignPage;
};

} // namespace tonebird
