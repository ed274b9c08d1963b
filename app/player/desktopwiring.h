#pragma once

#include <memory>

namespace tonebird {

class MediaPlayer;
class Mpris;
class PlayerShell;
class QtTrayIcon;

// What plays, told to the desktop: the tray icon's tooltip and, for a
// notification area that shows an icon's menu itself, the tray menu; and,
// where there is a session bus, the desktop's media controls, which act
// through the core's own handlers. Without a session bus the program runs
// on without them.
std::unique_ptr<Mpris> connectToDesktop(PlayerShell &shell, QtTrayIcon &tray, const MediaPlayer &player);

} // namespace tonebird
