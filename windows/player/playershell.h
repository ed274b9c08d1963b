#pragma once

#include <QObject>
#include <QPoint>
#include <QString>

#include "core/settings/settings.h"

#include <memory>

namespace tonebird {

class Desktop;
class PlayerShell;
class MediaPlayer;
class PlayerCore;
class TrayController;
class TrayIcon;
class WebView;

// The main window as the player's side sees it: drawn in this process or in
// a window process of its own.
class WindowPort {
public:
    virtual ~WindowPort() = default;

    // Shows the window (starting it when there is none), as the tray does.
    virtual void show() = 0;
    // `min`: hides to the tray, or minimises when there is none.
    virtual void hideToTray(bool trayThere) = 0;
    // The notification area went away or came back.
    virtual void trayHostChanged(bool available) = 0;
    // Raises and activates it without moving it.
    virtual void putNotTopmost() = 0;
    // The program ends: the window goes for good.
    virtual void unload() = 0;
};

// What the player's side is given.
struct ShellOptions {
    QString siteRoot;      // the maker's site
    QString favoritesPath; // the favorites page
    QString dataFolder;    // made at start-up when missing
    QString siteAddress;   // shown in the about box
    SettingsFile settings = {}; // the user's choices (none: kept while it runs)
};

struct ShellParts {
    MediaPlayer &player;
    WebView &view; // the page view the core commands, here or across the link
    TrayIcon &tray;
    Desktop &desktop;
    ShellOptions options;
};

// Everything of the program but the window: the core that owns what plays,
// the tray icon's rule and its menu, and the boxes. It lives as long as the
// program; the window comes and goes.
class PlayerShell final : public QObject {
    Q_OBJECT
public:
    explicit PlayerShell(ShellParts parts, QObject *parent = nullptr);
    ~PlayerShell() override;

    // Set before the first event is handled; null while there is none.
    void setWindow(WindowPort *window);

    PlayerCore &core() const { return *m_core; }
    TrayController &trayController() const { return *m_trayController; }
    // Whether a tray icon is there to come back from, asked now.
    bool trayThere() const;

    // Brings the window back (the tray, a second start, the desktop).
    void showWindow();
    // clo: stop, close, end the program.
    void quit();
    // The tray menu's exit: the same, after raising the window.
    void raiseAndQuit();

signals:
    // The program should end now.
    void finished();

private:
    MediaPlayer &m_player;
    TrayIcon &m_tray;
    Desktop &m_desktop;
    std::unique_ptr<PlayerCore> m_core;
    std::unique_ptr<TrayController> m_trayController;
    WindowPort *m_window = nullptr;
    bool m_finished = false;
};

} // namespace tonebird
