/*
 * Turns a MainWindow of this process into a WindowPort: each port call goes to the window method
 * of the same name. The constructor suspends the view while the window is not shown and quits the
 * shell on close.
 */
#include "app/localwindow.h"

#include "core/services/webview.h"
#include "windows/window/mainwindow.h"

namespace tonebird {

LocalWindow::LocalWindow(MainWindow &window, WebView &view, PlayerShell &shell) : m_window(window)
{
    QObject::connect(&window, &MainWindow::shownChanged, &view,
                     [&view](bool shown) { view.setSuspended(!shown); });
    QObject::connect(&window, &MainWindow::closed, &shell, &PlayerShell::quit);
}

void LocalWindow::show() { m_window.showFromTray(); }
void LocalWindow::hideToTray(bool trayThere) { m_window.hideToTray(trayThere); }
void LocalWindow::trayHostChanged(bool available) { m_window.trayHostChanged(available); }
void LocalWindow::putNotTopmost() { m_window.putNotTopmost(); }
void LocalWindow::unload() { m_window.unload(); }

} // namespace tonebird
