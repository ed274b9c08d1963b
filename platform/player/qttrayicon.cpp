#include "platform/player/qttrayicon.h"

#include <QGuiApplication>
#include <QCursor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace tonebird {

namespace {

// Whether Qt puts the icon on a StatusNotifierItem host rather than in an X11
// tray: it does when a watcher on the session bus says a host is there, and
// decides so when the icon is made.
bool statusNotifierHostRegistered()
{
    const QString watcher = QStringLiteral("org.kde.StatusNotifierWatcher");
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(watcher))
        return false;
    QDBusMessage get = QDBusMessage::createMethodCall(watcher, QStringLiteral("/StatusNotifierWatcher"),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << watcher << QStringLiteral("IsStatusNotifierHostRegistered");
    const QDBusReply<QDBusVariant> reply = bus.call(get, QDBus::Block, 5000);
    return reply.isValid() && reply.value().variant().toBool();
}

} // namespace

// An application-modal window (the add dialog, a message box) blocks the
// input of every other window of the program, that of the X11 tray icon
// included, so the icon and its menu would be dead while it is open. A
// window is not blocked by a modal window it is transient for: the icon's
// window is made so each time a modal window would block it. (A
// StatusNotifierItem host calls over D-Bus, which no modal window blocks.)
class QtTrayIcon::ModalUnblocker final : public QObject {
public:
    explicit ModalUnblocker(QObject *parent) : QObject(parent)
    {
        QCoreApplication::instance()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The window Qt's X11 tray shows the icon in.
        if (event->type() == QEvent::WindowBlocked && watched->isWidgetType()
            && watched->inherits("QSystemTrayIconSys")) {
            QWindow *icon = static_cast<QWidget *>(watched)->windowHandle();
            QWindow *modal = QGuiApplication::modalWindow();
            if (icon && modal && modal != icon)
                icon->setTransientParent(modal);
        }
        return false;
    }
};

QtTrayIcon::QtTrayIcon(const QIcon &icon, const QString &tip, QObject *parent)
    : TrayIcon(parent), m_icon(new QSystemTrayIcon(icon, this)), m_watch(new QTimer(this)),
      m_tip(tip)
{
    m_icon->setToolTip(tip);
    m_toolTip = tip;
    m_statusNotifier = statusNotifierHostRegistered();
    connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
        if (r == QSystemTrayIcon::Trigger)
            emit pressed(1, QCursor::pos());
        else if (r == QSystemTrayIcon::Context)
            emit pressed(2, QCursor::pos());
    });
    m_watch->setInterval(2000);
    connect(m_watch, &QTimer::timeout, this, &QtTrayIcon::watchHost);
    if (QCoreApplication::instance())
        new ModalUnblocker(this);
}

QtTrayIcon::~QtTrayIcon()
{
    // The icon may have handed the menu on to the desktop: it goes first.
    delete m_icon;
    m_icon = nullptr;
}

bool QtTrayIcon::add()
{
    m_wanted = true;
    m_watch->start();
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

void QtTrayIcon::setToolTip(const QString &text)
{
    m_toolTip = text;
    // A StatusNotifierItem host may read the tooltip as markup; a station's
    // name or a stream's title is text.
    m_icon->setToolTip(m_statusNotifier ? text.toHtmlEscaped() : text);
}

QString QtTrayIcon::toolTip() const
{
    return m_toolTip;
}

void QtTrayIcon::setMenu(std::unique_ptr<QMenu> menu)
{
    if (!m_statusNotifier || m_menu)
        return; // an X11 tray, or the desktop holds on to the first menu
    m_menu = std::move(menu);
    m_icon->setContextMenu(m_menu.get());
}

// A notification area that went away and came back lost our icon: show it
// again there. Either change is told, so that a window hidden to a tray that
// is gone can come back.
void QtTrayIcon::watchHost()
{
    const bool host = QSystemTrayIcon::isSystemTrayAvailable();
    const bool changed = host != m_hostSeen;
    if (m_wanted && host && !m_hostSeen) {
        m_icon->hide();
        m_icon->show();
    }
    m_hostSeen = host;
    if (m_wanted && changed)
        emit hostChanged(host);
}

} // namespace tonebird
