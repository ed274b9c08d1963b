#pragma once

#include "core/services/trayicon.h"

#include <QIcon>

#include <memory>

class QMenu;
class QSystemTrayIcon;
class QTimer;

namespace tonebird {

// The tray icon over QSystemTrayIcon. When the notification area goes away
// and comes back (a panel restart), the icon is put back and hostChanged
// tells the window. The icon takes presses also while a modal dialog is
// open, so that the menu and its exit stay in reach.
class QtTrayIcon final : public TrayIcon {
    Q_OBJECT
public:
    QtTrayIcon(const QIcon &icon, const QString &tip, QObject *parent = nullptr);
    ~QtTrayIcon() override;

    bool add() override;
    void remove() override;
    bool isAdded() const override;
    QString tip() const override;
    bool hostAvailable() const override;
    // Whether the desktop has a notification area now (no icon needed).
    static bool hostThere();

    // What shows when the pointer rests on the icon (tip() stays the
    // record's tip, the first line of it).
    void setToolTip(const QString &text);
    QString toolTip() const;

    // A menu for a notification area that shows an icon's menu itself
    // (StatusNotifierItem, which exports it over D-Bus); an X11 tray leaves
    // the right press to the press handler and takes none. The icon keeps
    // the menu as long as it lives.
    void setMenu(std::unique_ptr<QMenu> menu);
    // True when the icon goes to a StatusNotifierItem host, not an X11 tray.
    bool usesStatusNotifier() const { return m_statusNotifier; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    class ModalUnblocker;

    void showIcon();

    void watchHost();

    QSystemTrayIcon *m_icon = nullptr;
    QTimer *m_watch = nullptr;
    QString m_tip;
    std::unique_ptr<QMenu> m_menu;
    bool m_statusNotifier = false;
    QString m_toolTip; // as given, before any escaping
    bool m_wanted = false;
    bool m_hostSeen = false;
};

} // namespace tonebird
