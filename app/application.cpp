#include "app/application.h"

#include "windows/mainwindow.h"
#include "windows/traycontroller.h"
#include "platform/mediaplayerfactory.h"
#include "platform/paths.h"
#include "platform/qtdesktop.h"
#include "platform/qttrayicon.h"
#include "platform/webengineview.h"
#include "skin/skin.h"

#include <QWebEngineView>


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
    m_window = std::make_unique<MainWindow>(
        MainWindowParts{*m_player, *m_view, m_view->widget(), *m_tray, *m_desktop,
                        FavoritesFile{options.favoritesPath, options.siteRoot}, options.dataFolder});
    m_desktop->setMainWindow(m_window.get());
    m_trayController =
        std::make_unique<TrayController>(*m_window, *m_tray, *m_desktop, options.siteAddress);
}

Application::~Application()
{
    m_trayController.reset();
    m_window.reset(); // owns the page widget
    m_view.reset();
}

} // namespace tonebird
