#pragma once

#include "core/panel/mainstate.h"
#include "core/favorites/favoritespage.h"

namespace tonebird {

class Desktop;
class WebView;

// The three favorites buttons of the main window.
class FavoritesCommands {
public:
    FavoritesCommands(MainState &state, WebView &view, Desktop &desktop, FavoritesFile favorites);

    // Back to the catalogue (also when it is shown already).
    void defaultList();
    // Shows the favorites page, making an empty one first when there is none.
    void myFavorites();
    // Saves the current station after asking; refuses one that the page's
    // links could not play or delete as it is.
    void favoriteCurrentStation();

private:
    MainState &m_state;
    WebView &m_view;
    Desktop &m_desktop;
    FavoritesFile m_favorites;
};

} // namespace tonebird
