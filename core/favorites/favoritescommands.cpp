#include "core/favorites/favoritescommands.h"

#include "core/favorites/addstation.h"
#include "core/favorites/playlistfile.h"
#include "core/services/desktop.h"
#include "core/services/webview.h"

namespace tonebird {

FavoritesCommands::FavoritesCommands(MainState &state, WebView &view, Desktop &desktop,
                                     FavoritesFile favorites)
    : m_state(state), m_view(view), m_desktop(desktop), m_favorites(std::move(favorites))
{
}

void FavoritesCommands::defaultList()
{
    m_view.Navigate(m_state.homeUrl);
}

void FavoritesCommands::myFavorites()
{
    const FileResult r = ensureFavoritesPage(m_favorites, tipHeading());
    if (!r.ok) {
        m_desktop.messageBox(r.error, QStringLiteral("打开收藏失败"), BoxStyle::Warning);
        return;
    }
    m_view.Navigate(m_favorites.path);
}

void FavoritesCommands::favoriteCurrentStation()
{
    // The station the play button would play: after a page's stop the name
    // label is empty, but the station is still the one curUrl belongs to.
    const QString name = m_state.curName.isEmpty() ? m_state.shoutinging : m_state.curName;
    if (m_state.curUrl.isEmpty()) {
        m_desktop.putNotTopmost();
        m_desktop.messageBox(QStringLiteral("当前没有正在收听的电台！"), QStringLiteral("收藏失败"),
                             BoxStyle::Ok);
    } else if (const LinkCheck links = checkStationLinks(name, m_state.curUrl);
               links != LinkCheck::Ok) {
        // Its links on the page would play another station or could not
        // delete it: nothing is asked or written.
        m_desktop.putNotTopmost();
        m_desktop.messageBox(stationLinksProblem(links), QStringLiteral("收藏失败"), BoxStyle::Warning);
    } else if (isFavoriteAddress(m_favorites, m_state.curUrl)) {
        // One station listed twice (and two equal lines both go when either
        // is deleted): said, and nothing is written.
        m_desktop.putNotTopmost();
        m_desktop.messageBox(QStringLiteral("已在收藏中"), QStringLiteral("收藏电台"), BoxStyle::Information);
    } else {
        m_desktop.putNotTopmost();
        const int answer = m_desktop.messageBox(QStringLiteral("确定要收藏当前收听的电台吗？"),
                                                QStringLiteral("收藏电台"), BoxStyle::OkCancel);
        if (answer != kAnswerOk)
            return;
        const FileResult r =
            AppendFavoritesItem(m_favorites, name, m_state.curUrl, plainHeading());
        if (!r.ok)
            m_desktop.messageBox(r.error, QStringLiteral("收藏失败"), BoxStyle::Warning);
        else
            m_view.Navigate(m_favorites.path);
    }
    m_desktop.putNotTopmost();
}

} // namespace tonebird
