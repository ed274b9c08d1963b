/*
 * Shows the program's icon in the notification area through QSystemTrayIcon and keeps it there. A
 * plain activation is emitted as pressed(1) and a context activation as pressed(2), each with the
 * cursor position. While the icon is wanted, a two-second timer polls for a tray host so that
 * watchHost can show the icon again after the host returns.
 */
#include "platform/qttrayicon.h"

#include <QCursor>
#include <QSystemTrayIcon>
#include <QTimer>

namespace tonebird {

QtTrayIcon::QtTrayIcon(const QIcon &icon, const QString &tip, QObject *parent)
    : TrayIcon(parent), m_icon(new QSystemTrayIcon(icon, this)), m_watch(new QTimer(this)),
      m_tip(tip)
{
    m_icon->setToolTip(tip);
    connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
        if (r == QSystemTrayIcon::Trigger)
            emit pressed(1, QCursor::pos());
        else if (r == QSystemTrayIcon::Context)
            emit pressed(2, QCursor::pos());
    });
    m_watch->setInterval(2000);
    connect(m_watch, &QTimer::timeout, this, &QtTrayIcon::watchHost);
}

QtTrayIcon::~QtTrayIcon() = default;

bool QtTrayIcon::add()
{
    m_wanted = true;
    m_watch->start();
    // Without a host now, add returns false but the icon stays wanted, and the running poll shows
    // it once a host appears.
    m_hostSeen = QSystemTrayIcon::isSystemTrayAvailable();
    if (!m_hostSeen)
        return false;
    m_icon->show();
    return true;
}

void QtTrayIcon::remove()
{
    m_wanted = false;
    m_watch->stop();
    m_icon->hide();
}

bool QtTrayIcon::isAdded() const
{
    return m_icon->isVisible();
}

QString QtTrayIcon::tip() const
{
    return m_tip;
}

bool QtTrayIcon::hostAvailable() const
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

// A notification area that went away and came back lost our icon: show it
// again there.
void QtTrayIcon::watchHost()
{
    const bool host = QSystemTrayIcon::isSystemTrayAvailable();
    if (m_wanted && host && !m_hostSeen) {
        m_icon->hide();
        m_icon->show();
    }
    m_hostSeen = host;
}

} // namespace tonebird
