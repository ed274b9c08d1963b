#pragma once

#include "app/localwindow.h"

#include <QString>

#include <memory>

namespace tonebird {

class MainWindow;
class MediaPlayer;
class Mpris;
class PlayerCore;
class QtDesktop;
class QtTrayIcon;
class TrayController;
class WebEngineView;

// The player and its window in one process: the player's side, the window
// and its page view, wired directly. The in-process tests and the
// benchmarks drive it; the program itself draws its window in a window
// process of its own.
class Application {
public:
    using Options = ShellOptions;

    static Options defaults();

    explicit Application(const Options &options);
    ~Application();

    PlayerShell &shell() const { return *m_shell; }
    PlayerCore &core() const;
    MainWindow &window() const { return *m_window; }
    MediaPlayer &player() const { return *m_player; }
    WebEngineView &view() const { return *m_view; }
    QtTrayIcon &tray() const { return *m_tray; }
    QtDesktop &desktop() const { return *m_desktop; }
    TrayController &trayController() const;

private:
    std::unique_ptr<MediaPlayer> m_player;
    std::unique_ptr<WebEngineView> m_view;
    std::unique_ptr<QtTrayIcon> m_tray;
    std::unique_ptr<QtDesktop> m_desktop;
    std::unique_ptr<PlayerShell> m_shell;
    std::unique_ptr<MainWindow> m_window;
    std::unique_ptr<LocalWindow> m_port;
    std::unique_ptr<Mpris> m_mpris;
};

} // namespace tonebird
