/*
 * Connects a PlayerShell to the desktop. The tray controller's tooltip drives the tray icon, and
 * the tray gets a desktop menu only when it uses a status notifier. An Mpris object is built whose
 * actions call back into the shell and the core. Its play, stop, play-pause and volume actions run
 * through core.runPlayback, which hands each handler a StationBridge and the MainState. The
 * lambdas hold references to the shell, the core and the player, so all three must outlive the
 * returned Mpris.
 */
#include "app/player/desktopwiring.h"

#include "app/player/songwiring.h"
#include "core/bridge/nowplaying.h"
#include "core/panel/playercore.h"
#include "platform/player/mpris.h"
#include "platform/player/qttrayicon.h"
#include "windows/player/playershell.h"
#include "windows/player/traycontroller.h"

namespace tonebird {

std::unique_ptr<Mpris> connectToDesktop(PlayerShell &shell, QtTrayIcon &tray, const MediaPlayer &player)
{
    QObject::connect(&shell.trayController(), &TrayController::trayToolTipChanged, &tray,
                     &QtTrayIcon::setToolTip);
    if (tray.usesStatusNotifier())
        tray.setMenu(shell.trayController().makeDesktopMenu());
    keepSongs(shell);

    PlayerCore &core = shell.core();
    auto mpris = std::make_unique<Mpris>(core.nowPlaying(), player, MprisActions{
        .raise = [&shell] { shell.showWindow(); },
        .quit = [&shell] { shell.raiseAndQuit(); },
        .play = [&core, &player] {
            core.runPlayback([&](StationBridge &b, const MainState &s) { playFromDesktop(b, s, player); });
        },
        .stop = [&core] {
            core.runPlayback([](StationBridge &b, const MainState &s) { stopFromDesktop(b, s); });
        },
        .playPause = [&core, &player] {
            core.runPlayback([&](StationBridge &b, const MainState &s) { playPauseFromDesktop(b, s, player); });
        },
        .setVolume = [&core](double volume) {
            core.runPlayback([&](StationBridge &b, const MainState &s) { setVolumeFromDesktop(b, s, volume); });
        },
        .next = [&core] { core.stepFavorites(1); },
        .previous = [&core] { core.stepFavorites(-1); },
        .canStep = [&core] { return favoriteAfter(core.favoriteStations(), {}, {}, 1).has_value(); },
    });
    mpris->publish();
    // Next and previous can go somewhere once there is a favorite, and
    // nowhere once the last is gone.
    QObject::connect(&core, &PlayerCore::favoritesChanged, mpris.get(), &Mpris::favoritesChanged);
    return mpris;
}

} // namespace tonebird
