#pragma once

#include <QString>

#include <memory>

namespace tonebird {

class MainWindow;
class MediaPlayer;
class Mpris;
class NowPlayingFeed;
class QtDesktop;
class QtTrayIcon;
class TrayController;
class WebEngineView;

// The one wiring point: builds the real platform pieces and hands them to the
// windows. Create it after the application object.
class Application {
public:
    struct Options {
        QString siteRoot;         // the maker's site
        QString favoritesPath;    // the favorites page
        QString dataFolder;       // made at start-up when missing
        QString siteAddress;      // shown in the about box
    };

    static Options defaults();

    explicit Application(const Options &options);
    ~Application();

    MainWindow &window() const { return *m_window; }
    MediaPlayer &player() const { return *m_player; }
    WebEngineView &view() const { return *m_view; }
    QtTrayIcon &tray() const { return *m_tray; }
    QtDesktop &desktop() const { return *m_desktop; }
    TrayController &trayController() const { return *m_trayController; }

private:
    std::unique_ptr<MediaPlayer> m_player;
    std::unique_ptr<WebEngineView> m_view;
    std::unique_ptr<QtTrayIcon> m_tray;
    std::unique_ptr<QtDesktop> m_desktop;
    std::unique_ptr<MainWindow> m_window;
    std::unique_ptr<TrayController> m_trayController;
    std::unique_ptr<NowPlayingFeed> m_nowPlaying;
    std::unique_ptr<Mpris> m_mpris;
};

} // namespace tonebird
