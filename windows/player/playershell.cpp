/*
 * Holds everything of the program except the window. It builds the PlayerCore from the given
 * parts, adds the tray icon, and wires the core's requests, the tray host's changes and a
 * TrayController to the core and to the window port. m_window may be null, so each call through it
 * is checked. quit runs only once: it stops the core, closes the tray controller's windows,
 * removes the icon, unloads the window and emits finished.
 */
#include "windows/player/playershell.h"

#include "core/bridge/nowplaying.h"
#include "core/panel/playercore.h"
#include "core/services/desktop.h"
#include "core/services/mediaplayer.h"
#include "core/services/trayicon.h"
#include "core/services/webview.h"
#include "windows/player/traycontroller.h"

#include <cstdlib>

namespace tonebird {

PlayerShell::PlayerShell(ShellParts parts, QObject *parent)
    : QObject(parent), m_player(parts.player), m_tray(parts.tray), m_desktop(parts.desktop)
{
    // m_player and m_desktop are declared before m_core, so they are already bound when the core
    // is built here.
    m_core = std::make_unique<PlayerCore>(CoreParts{
        m_player, parts.view, m_desktop,
        FavoritesFile{parts.options.favoritesPath, parts.options.siteRoot}, parts.options.dataFolder,
        parts.options.settings});
    // The load step adds the icon.
    m_tray.add();

    // The start-up could not make the data folder: said once, as a warning.
    connect(m_core.get(), &PlayerCore::dataFolderFailed, this, [this](const QString &why) {
        // The connection is queued, so the box opens from the event loop and not within the
        // start-up that emitted the signal.
        m_core->boxes().messageBox(why + QStringLiteral("\n收藏的电台可能无法保存。"),
                             QStringLiteral("数据文件夹"), BoxStyle::Warning);
    }, Qt::QueuedConnection);
    connect(m_core.get(), &PlayerCore::hideRequested, this, [this] {
        if (m_window)
            m_window->hideToTray(trayThere());
    });
    connect(m_core.get(), &PlayerCore::closeRequested, this, &PlayerShell::quit);
    connect(&m_tray, &TrayIcon::hostChanged, this, [this](bool available) {
        if (m_window)
            m_window->trayHostChanged(available);
    });

    // The controller takes the core by reference; the destructor destroys the controller first for
    // that reason.
    m_trayController = std::make_unique<TrayController>(
        *m_core, TrayActions{.showWindow = [this] { showWindow(); }, .quit = [this] { raiseAndQuit(); }},
        m_tray, m_core->boxes(), parts.options.siteAddress);
    m_trayController->setRemote(TrayRemote{
        .playPause = [this] {
            m_core->runPlayback(
                [this](StationBridge &b, const MainState &s) { playPauseFromDesktop(b, s, m_player); });
        },
        .favorites = [this] { return m_core->favoriteStations(); },
        .playFavorite = [this](const PlaylistEntry &station) { m_core->playFavorite(station); },
        .moveVolume = [this](int fifths) {
            // One press per fifth: -3 gives three VolumeDown presses and 0 gives none.
            for (int i = 0; i < std::abs(fifths); ++i)
                m_core->press(fifths > 0 ? Control::VolumeUp : Control::VolumeDown);
        },
    });
    connect(m_core.get(), &PlayerCore::backgroundPressed, m_trayController.get(),
            &TrayController::press);
    // What plays, in the tray's tooltip.
    connect(&m_core->nowPlaying(), &NowPlayingFeed::changed, m_trayController.get(),
            &TrayController::showNowPlaying);
}

PlayerShell::~PlayerShell()
{
    // Reset explicitly, controller first and then the core it refers to.
    m_trayController.reset();
    m_core.reset();
}

void PlayerShell::setWindow(WindowPort *window)
{
    m_window = window;
}

bool PlayerShell::trayThere() const
{
    // A host alone is not enough; the icon must also be added.
    return m_tray.hostAvailable() && m_tray.isAdded();
}

void PlayerShell::showWindow()
{
    if (!m_window)
        return;
    m_window->show();
    m_window->putNotTopmost();
}

void PlayerShell::raiseAndQuit()
{
    if (m_window)
        m_window->putNotTopmost();
    quit();
}

void PlayerShell::quit()
{
    // A second call, such as closeRequested arriving after the tray's exit, does nothing.
    if (m_finished)
        return;
    m_finished = true;
    m_core->stopForExit();
    // The unload step: the tray icon and the about box go with the window.
    m_trayController->closeAll();
    // After closeAll, which closes the about box and the tray menu with it.
    m_tray.remove();
    if (m_window)
        m_window->unload();
    emit finished();
}

} // namespace tonebird
