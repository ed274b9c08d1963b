#pragma once

#include "core/services/trayicon.h"

#include <QIcon>

class QSystemTrayIcon;
class QTimer;

namespace tonebird {

// The tray icon over QSystemTrayIcon. When the notification area goes away
// and comes back (a panel restart), the icon is put back.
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

private:
    void watchHost();

    QSystemTrayIcon *m_icon = nullptr;
    QTimer *m_watch = nullptr;
    QString m_tip;
    bool m_wanted = false;
    bool m_hostSeen = false;
};

} // namespace tonebird
