#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>

#include "windows/aboutbox.h"

class QMenu;

namespace tonebird {

class AboutBox;
class Desktop;
class MainWindow;
class TrayIcon;

// The tray rule and the tray menu: a left press brings the main window back,
// a right press pops up the menu held by the about box.
class TrayController final : public QObject {
    Q_OBJECT
public:
    TrayController(MainWindow &window, TrayIcon &tray, Desktop &desktop, QString siteAddress,
                   QObject *parent = nullptr);
    ~TrayController() override;

    // A press on the icon or on the main window's bare background.
    void press(int buttons, QPoint globalPos);
    void showAbout();

    AboutBox *aboutBox() const { return m_about; }
    // The menu, making its holder when there is none.
    QMenu *menu();

private:
    AboutBox *ensureAboutBox();

    MainWindow &m_window;
    Desktop &m_desktop;
    QString m_siteAddress;
    QPointer<AboutBox> m_about;
};

} // namespace tonebird
