/*
 * Assembles the player and its window inside one process. The media player, page view, tray icon
 * and desktop are built first, and the shell is built over them. The main window is then built
 * over the shell's core and the view's frame, and the LocalWindow port links the window to the
 * shell before the desktop media controls are connected. The destructor takes these down in a
 * fixed order, starting with the media controls, whose callbacks hold references into the shell.
 */
#include "app/application.h"

#include "app/player/desktopwiring.h"
#include "core/panel/playercore.h"
#include "platform/player/mediaplayerfactory.h"
#include "platform/player/mpris.h"
#include "platform/player/paths.h"
#include "platform/player/qtdesktop.h"
#include "platform/player/qttrayicon.h"
#include "platform/window/webengineview.h"
#include "skin/skin.h"
#include "windows/boxplacement.h"
#include "windows/window/mainwindow.h"

#include <QUrl>

namespace tonebird {

Application::Options Application::defaults()
{
    Options o;
    o.siteRoot = siteRoot();
    o.favoritesPath = favoritesPagePath();
    o.dataFolder = dataFolder();
    o.siteAddress = QStringLiteral("tonebird.example");
    return o;
}

Application::Application(const Options &options)
    : m_player(makeMediaPlayer()),
      m_view(std::make_unique<WebEngineView>(nullptr)),
      m_tray(std::make_unique<QtTrayIcon>(skin::trayIcon(), QStringLiteral("TONEBIRD 网络收音机"))),
      m_desktop(std::make_unique<QtDesktop>(options.siteRoot + QStringLiteral("/index.html")))
{
    m_shell = std::make_unique<PlayerShell>(ShellParts{*m_player, *m_view, *m_tray, *m_desktop, options});
    // The bundled site loads its own files; no page loads any other.
    if (const QUrl root(options.siteRoot); root.isLocalFile())
        m_view->allowLocalFolder(root.toLocalFile());
    m_window = std::make_unique<MainWindow>(
        MainWindowParts{m_shell->core(), m_view->frame(), !m_tray->isAdded()});
    m_window->setPageEntry([view = m_view.get()](bool next) { view->enterByTab(next); });
    m_desktop->setMainWindow(m_window.get());
    m_desktop->setPlacement(placeOnEachShow);
    m_port = std::make_unique<LocalWindow>(*m_window, *m_view, *m_shell);
    m_shell->setWindow(m_port.get());
    m_mpris = connectToDesktop(*m_shell, *m_tray, *m_player);
}

Application::~Application()
{
    m_mpris.reset();
    // The shell's pointer is cleared before the port is freed, so the shell never holds a freed
    // port.
    m_shell->setWindow(nullptr);
    m_port.reset();
    m_window.reset(); // owns the page widget
    m_shell.reset();
    // The view goes only after the window and the shell, which both use it.
    m_view.reset();
}

PlayerCore &Application::core() const { return m_shell->core(); }
TrayController &Application::trayController() const { return m_shell->trayController(); }

} // namespace tonebird
