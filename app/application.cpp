#include "app/application.h"

#include "windows/mainwindow.h"
#include "windows/traycontroller.h"
#include "core/bridge/nowplaying.h"
#include "platform/mpris.h"
#include "platform/mediaplayerfactory.h"
#include "platform/paths.h"
#include "platform/qtdesktop.h"
#include "platform/qttrayicon.h"
#include "platform/webengineview.h"
#include "skin/skin.h"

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
    m_window = std::make_unique<MainWindow>(
        MainWindowParts{*m_player, *m_view, m_view->frame(), *m_tray, *m_desktop,
                        FavoritesFile{options.favoritesPath, options.siteRoot}, options.dataFolder});
    m_desktop->setMainWindow(m_window.get());
    // The start-up could not make the data folder: said once, as a warning.
    QObject::connect(m_window.get(), &MainWindow::dataFolderFailed, m_window.get(),
                     [desktop = m_desktop.get()](const QString &why) {
                         desktop->messageBox(why + QStringLiteral("\n收藏的电台可能无法保存。"),
                                             QStringLiteral("数据文件夹"), BoxStyle::Warning);
                     }, Qt::QueuedConnection);
    // The bundled site loads its own files; no page loads any other.
    if (const QUrl root(options.siteRoot); root.isLocalFile())
        m_view->allowLocalFolder(root.toLocalFile());
    m_trayController =
        std::make_unique<TrayController>(*m_window, *m_tray, *m_desktop, options.siteAddress);

    // What plays: shown in the tooltips and, where there is a session bus,
    // to the desktop's media controls, which act through the panel's own
    // handlers. Without a session bus the program runs on without them.
    m_nowPlaying = std::make_unique<NowPlayingFeed>(m_window->state(), *m_player);
    QObject::connect(m_window.get(), &MainWindow::stateShown, m_nowPlaying.get(),
                     &NowPlayingFeed::refresh);
    QObject::connect(m_nowPlaying.get(), &NowPlayingFeed::changed, m_trayController.get(),
                     &TrayController::showNowPlaying);
    QObject::connect(m_trayController.get(), &TrayController::trayToolTipChanged, m_tray.get(),
                     &QtTrayIcon::setToolTip);
    if (m_tray->usesStatusNotifier())
        m_tray->setMenu(m_trayController->makeDesktopMenu());
    MainWindow &window = *m_window;
    const MediaPlayer &player = *m_player;
    QtDesktop &desktop = *m_desktop;
    m_mpris = std::make_unique<Mpris>(*m_nowPlaying, player, MprisActions{
        .raise = [&window, &desktop] {
            window.showFromTray();
            desktop.putNotTopmost();
        },
        .quit = [&window] { window.quit(); },
        .play = [&window, &player] {
            window.runPlayback([&](StationBridge &b) { playFromDesktop(b, window.state(), player); });
        },
        .stop = [&window] {
            window.runPlayback([&](StationBridge &b) { stopFromDesktop(b, window.state()); });
        },
        .playPause = [&window, &player] {
            window.runPlayback([&](StationBridge &b) { playPauseFromDesktop(b, window.state(), player); });
        },
        .setVolume = [&window](double volume) {
            window.runPlayback([&](StationBridge &b) { setVolumeFromDesktop(b, window.state(), volume); });
        },
    });
    m_mpris->publish();
}

Application::~Application()
{
    m_mpris.reset();
    m_nowPlaying.reset();
    m_trayController.reset();
    m_window.reset(); // owns the page widget
    m_view.reset();
}

} // namespace tonebird
