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

    // A title the page set.
    void titleChange(const QString &title);
    // A page finished loading.
    void downloadComplete();

    void playClicked();
    void stopClicked();
    void volumeUpClicked();
    void volumeDownClicked();
    void statusTick();
    void positionTick();

private:
    void swapPlayStop();

    MainState &m_state;
    MediaPlayer &m_player;
    WebView &m_view;
    Desktop &m_desktop;
    FavoritesFile m_favorites;
};

} // namespace tonebird
