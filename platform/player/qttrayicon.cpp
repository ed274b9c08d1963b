#include "platform/player/qttrayicon.h"

#include "core/logging.h"

#include <QGuiApplication>
#include <QCursor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVirtualObject>
#include <QMetaMethod>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWheelEvent>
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

const QString kItemPath = QStringLiteral("/StatusNotifierItem");
const QString kItemInterface = QStringLiteral("org.kde.StatusNotifierItem");
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

// Qt's StatusNotifierItem passes on every request of the host but the
// wheel's (Scroll). This stands in its place on the bus: it answers Scroll
// itself and hands everything else (the other methods, the properties, the
// change signals) to Qt's item unchanged.
class ScrollRelay final : public QDBusVirtualObject {
    Q_OBJECT
public:
    ScrollRelay(QtTrayIcon *icon, QObject *item) : QDBusVirtualObject(icon), m_icon(icon), m_item(item) {}

    // Qt's item on a connection of its own (named after its bus name),
    // replaced by this relay; false when there is none to replace.
    static bool install(QtTrayIcon *icon)
    {
        const qint64 pid = QCoreApplication::applicationPid();
        for (int n = 1; n <= 8; ++n) {
            QDBusConnection bus(QStringLiteral("org.kde.StatusNotifierItem-%1-%2").arg(pid).arg(n));
            if (!bus.isConnected())
                continue;
            QObject *tray = bus.objectRegisteredAt(kItemPath);
            if (!tray)
                continue;
            QObject *item = nullptr;
            for (QObject *child : tray->children()) {
                const QMetaObject *meta = child->metaObject();
                const int info = meta->indexOfClassInfo("D-Bus Interface");
                if (info >= 0 && QLatin1String(meta->classInfo(info).value()) == kItemInterface)
                    item = child;
            }
            if (!item)
                continue;
            // The one of an earlier show went off the bus with Qt's item.
            for (ScrollRelay *old : icon->findChildren<ScrollRelay *>(Qt::FindDirectChildrenOnly))
                old->deleteLater();
            auto *relay = new ScrollRelay(icon, item);
            bus.unregisterObject(kItemPath);
            if (!bus.registerVirtualObject(kItemPath, relay)) {
                bus.registerObject(kItemPath, tray, QDBusConnection::ExportAdaptors);
                delete relay;
                return false;
            }
            relay->m_bus = bus.name();
            relay->relaySignals();
            return true;
        }
        return false;
    }

    QString introspect(const QString &path) const override
    {
        Q_UNUSED(path);
        const QMetaObject *meta = m_item->metaObject();
        const int info = meta->indexOfClassInfo("D-Bus Introspection");
        return info >= 0 ? QString::fromUtf8(meta->classInfo(info).value()) : QString();
    }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        const QList<QVariant> args = message.arguments();
        const QString member = message.member();
        QDBusMessage reply;
        if (message.interface() == kPropertiesInterface) {
            if (member == QStringLiteral("Get") && args.size() == 2) {
                const QVariant value = m_item->property(args.at(1).toString().toLatin1().constData());
                reply = value.isValid() ? message.createReply(QVariant::fromValue(QDBusVariant(value)))
                                        : message.createErrorReply(QDBusError::UnknownProperty, member);
            } else if (member == QStringLiteral("GetAll")) {
                QVariantMap all;
                const QMetaObject *meta = m_item->metaObject();
                for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i)
                    all.insert(QString::fromLatin1(meta->property(i).name()), meta->property(i).read(m_item));
                reply = message.createReply(QVariant::fromValue(all));
            } else {
                reply = message.createErrorReply(QDBusError::PropertyReadOnly, member);
            }
        } else if (member == QStringLiteral("Scroll") && args.size() == 2) {
            const int delta = args.at(0).toInt();
            if (args.at(1).toString().compare(QStringLiteral("vertical"), Qt::CaseInsensitive) == 0 && delta != 0)
                QMetaObject::invokeMethod(m_icon, [icon = m_icon, delta] { emit icon->scrolled(delta); },
                                          Qt::QueuedConnection);
            reply = message.createReply();
        } else if (args.size() == 2 && args.at(0).canConvert<int>() && args.at(1).canConvert<int>()
                   && (member == QStringLiteral("Activate") || member == QStringLiteral("SecondaryActivate")
                       || member == QStringLiteral("ContextMenu"))) {
            QMetaObject::invokeMethod(m_item, member.toLatin1().constData(), Qt::DirectConnection,
                                      Q_ARG(int, args.at(0).toInt()), Q_ARG(int, args.at(1).toInt()));
            reply = message.createReply();
        } else if (args.size() == 1 && member == QStringLiteral("ProvideXdgActivationToken")) {
            QMetaObject::invokeMethod(m_item, "ProvideXdgActivationToken", Qt::DirectConnection,
                                      Q_ARG(QString, args.at(0).toString()));
            reply = message.createReply();
        } else {
            reply = message.createErrorReply(QDBusError::UnknownMethod, member);
        }
        if (!message.isReplyRequired())
            return true;
        return connection.send(reply);
    }

private slots:
    void relay()
    {
        const QMetaMethod signal = m_item->metaObject()->method(senderSignalIndex());
        QDBusMessage out = QDBusMessage::createSignal(kItemPath, kItemInterface, QString::fromLatin1(signal.name()));
        if (signal.parameterCount() == 1)
            out << m_lastStatus;
        QDBusConnection(m_bus).send(out);
    }
    void relayStatus(const QString &status)
    {
        m_lastStatus = status;
        relay();
    }

private:
    // The item's change signals (NewIcon, NewToolTip, NewStatus…) go out
    // from here, as they went out from it.
    void relaySignals()
    {
        const QMetaObject *meta = m_item->metaObject();
        const int plain = metaObject()->indexOfSlot("relay()");
        const int status = metaObject()->indexOfSlot("relayStatus(QString)");
        for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
            const QMetaMethod m = meta->method(i);
            if (m.methodType() != QMetaMethod::Signal)
                continue;
            if (m.parameterCount() == 0)
                QMetaObject::connect(m_item, i, this, plain);
            else if (m.parameterCount() == 1 && m.parameterType(0) == QMetaType::QString)
                QMetaObject::connect(m_item, i, this, status);
        }
    }

    QtTrayIcon *m_icon;
    QObject *m_item;
    QString m_bus;
    QString m_lastStatus;
};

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
        else if (r == QSystemTrayIcon::MiddleClick) // a StatusNotifierItem's SecondaryActivate too
            emit middleClicked();
    });
    // The X11 tray hands the wheel over the icon on to the icon.
    m_icon->installEventFilter(this);
    m_watch->setInterval(2000);
    connect(m_watch, &QTimer::timeout, this, &QtTrayIcon::watchHost);
    if (QCoreApplication::instance())
        new ModalUnblocker(this);
}

void QtTrayIcon::showIcon()
{
    m_icon->show();
    // Each show puts Qt's item on the bus anew.
    if (m_statusNotifier && !ScrollRelay::install(this))
        qCDebug(lcDesktop) << "the tray icon takes no wheel over D-Bus";
}

bool QtTrayIcon::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_icon && event->type() == QEvent::Wheel) {
        const QPoint angle = static_cast<QWheelEvent *>(event)->angleDelta();
        if (angle.y() != 0)
            emit scrolled(angle.y());
        return true;
    }
    return TrayIcon::eventFilter(watched, event);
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
    showIcon();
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
    return hostThere();
}

bool QtTrayIcon::hostThere()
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
        showIcon();
    }
    m_hostSeen = host;
    if (m_wanted && changed)
        emit hostChanged(host);
}

} // namespace tonebird

#include "qttrayicon.moc"
