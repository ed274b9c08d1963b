#pragma once

#include "windows/player/playershell.h"

namespace tonebird {

class MainWindow;
class WebView;

// A main window of this process as a port: its page view is let go while
// it is hidden, and a close by the window manager ends the program as clo
// does. Only where the player and its window share one process: the
// in-process tests and the benchmarks (`Application`), and the widget tests.
class LocalWindow final : public WindowPort {
public:
    LocalWindow(MainWindow &window, WebView &view, PlayerShell &shell);

    void show() override;
    void hideToTray(bool trayThere) override;
    void trayHostChanged(bool available) override;
    void putNotTopmost() override;
    void unload() override;

private:
    MainWindow &m_window;
};

} // namespace tonebird
