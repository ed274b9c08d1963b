#pragma once

#include "core/panel/drag.h"
#include "core/panel/mainstate.h"
#include "core/bridge/stationbridge.h"
#include "core/bridge/titleinbox.h"
#include "core/favorites/favoritescommands.h"

#include <QPixmap>
#include <QWidget>

#include <functional>

class QLabel;
class QTimer;

namespace tonebird {

class Desktop;
class LinkLabel;
class MediaPlayer;
class PictureButton;
class PointerArea;
class TrayIcon;
class WebView;

// What the main window is given; it builds nothing of the platform itself.
struct MainWindowParts {
    MediaPlayer &player;
    WebView &view;
    QWidget *pageWidget = nullptr; // the view's widget, placed in the window's well
    TrayIcon &tray;
    Desktop &desktop;
    FavoritesFile favorites;
    QString dataFolder;
};

// The skinned main window: draws its state and hands every click, tick and
// page event to the handlers that own the behaviour.
class MainWindow final : public QWidget {
    Q_OBJECT
public:
    explicit MainWindow(MainWindowParts parts, QWidget *parent = nullptr);
    ~MainWindow() override;

    const MainState &state() const { return m_state; }
    PictureButton *button(const QString &store) const;
    QTimer *startupTicker() const { return m_timer2; }
    QWidget *titleLink() const;
    const TitleStripDrag &drag() const { return m_drag; }

    // The tray's way to bring the window back.
    void showFromTray();
    // `min`: hide to the tray, or minimise when there is no tray to come back from.
    void hideToTray();
    // The tray menu's exit: stop, close, end the program.
    void quit();
    // Runs the start-up ticker once (the timer's own tick).
    void startupTick();
    // The desktop's media controls: runs a playback handler as a click on
    // the panel would, and shows the result.
    void runPlayback(const std::function<void(StationBridge &)> &handler);
    // The station label's tooltip.
    void setStationToolTip(const QString &tip);

signals:
    // A press on the window's bare background: 1 left, 2 right.
    void backgroundPressed(int buttons, QPoint globalPos);
    // The data folder could not be made at start-up.
    void dataFolderFailed(const QString &why);
    // The window closed: the program ends.
    void closed();
    // The panel was drawn anew from its state (after every handler and tick).
    void stateShown();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void buildControls();
    // A taskbar entry (a normal window) or none (a tool window); the window
    // is hidden when this changes it.
    void setTaskbarEntry(bool entry);
    void trayHostChanged(bool available);
    void sync();
    void resetButtons();
    void openAddDialog();
    void closeClicked();
    template <typename Fn> void run(Fn &&handler);
    void pageTitle(const QString &title, const QString &pageAddress);
    void handleWaitingTitles();

    MediaPlayer &m_player;
    WebView &m_view;
    QWidget *m_pageWidget;
    TrayIcon &m_tray;
    Desktop &m_desktop;
    FavoritesFile m_favorites;
    QString m_dataFolder;

    MainState m_state;
    StationBridge m_bridge;
    FavoritesCommands m_favoritesCommands;
    TitleStripDrag m_drag{TitleStripDrag::Kind::MainWindow};
    TitleInbox m_titles;
    bool m_handlingTitles = false;

    QPixmap m_background;
    QList<PictureButton *> m_resetOrder;
    PictureButton *m_p = nullptr;
    PictureButton *m_s = nullptr;
    QLabel *m_status = nullptr;
    QLabel *m_position = nullptr;
    QLabel *m_name = nullptr;
    QLabel *m_vom = nullptr;
    LinkLabel *m_titleLink = nullptr;
    PointerArea *m_strip = nullptr;
    PointerArea *m_backdrop = nullptr;
    QTimer *m_timer1 = nullptr;
    QTimer *m_timer2 = nullptr;
    QTimer *m_timer3 = nullptr;
    bool m_unloaded = false;
    bool m_initialised = false;
};

} // namespace tonebird
