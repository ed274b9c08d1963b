#pragma once

#include <QMenu>
#include <QObject>
#include <QPoint>
#include <QPointer>

#include <functional>
#include <memory>

#include "windows/aboutbox.h"

namespace tonebird {

class AboutBox;
class Desktop;
class TrayIcon;
struct NowPlaying;

// What the tray's items do to the program.
struct TrayActions {
    std::function<void()> showWindow; // bring the main window back
    std::function<void()> quit;       // stop, close, end the program
};

// The tray rule and the tray menu: a left press brings the main window back,
// a right press pops up the menu held by the about box.
class TrayController final : public QObject {
    Q_OBJECT
public:
    TrayController(TrayActions actions, TrayIcon &tray, Desktop &desktop, QString siteAddress,
                   QObject *parent = nullptr);
    ~TrayController() override;

    // A press on the icon or on the main window's bare background.
    void press(int buttons, QPoint globalPos);
    void showAbout();

    AboutBox *aboutBox() const { return m_about; }
    // The menu, making its holder when there is none.
    QMenu *menu();
    // The same items in a menu of its own, for a notification area that
    // shows an icon's menu itself.
    std::unique_ptr<QMenu> makeDesktopMenu();

    // Shows what plays in the tray icon's tooltip.
    void showNowPlaying(const NowPlaying &now);
    // The program ends: the about box and its menu go.
    void closeAll();

signals:
    // The tray icon's tooltip should now read `text`.
    void trayToolTipChanged(const QString &text);

private:
    AboutBox *ensureAboutBox();
    void addItems(QMenu *menu);

    TrayActions m_actions;
    TrayIcon &m_tray;
    Desktop &m_desktop;
    QString m_siteAddress;
    QPointer<AboutBox> m_about;
};

} // namespace tonebird
