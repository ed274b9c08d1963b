/*
 * Shows a desktop notification for a saved recording over org.freedesktop.Notifications, and shows
 * the file when its action is picked. tell sends Notify without waiting; the id in the server's
 * reply is kept in m_shown with the path. The server's ActionInvoked looks that id up and calls
 * showInFolder, and NotificationClosed forgets it. showInFolder asks FileManager1 to ShowItems
 * and, when that service is absent or the call fails, opens the file's folder through
 * QDesktopServices.
 */
#include "platform/player/recordingnotice.h"

#include "platform/player/songnotifier.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileInfo>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

namespace tonebird {

namespace {

constexpr char kOpenFolder[] = "open-folder";
// "default" is the key the notification spec gives to a click on the notification itself, so a
// click and the button lead to the same place.
constexpr char kDefault[] = "default";
// Notifications remembered for their action at most; older ones are dropped.
constexpr qsizetype kMaxShown = 32;
// A notification goes after the server's own time.
constexpr int kServerTimeout = -1;

// The one name serves as bus service and as interface, as the calls and connects below pass it
// twice.
QString notifications() { return QString::fromLatin1(SongNotifier::kService); }
QString notificationsPath() { return QString::fromLatin1(SongNotifier::kPath); }

} // namespace

RecordingNotice::RecordingNotice(QObject *parent) : QObject(parent), m_bus(QDBusConnection::sessionBus())
{
    // Without a bus no signal is connected, and tell returns false.
    if (!m_bus.isConnected())
        return;
    // From the server only: the service's name stands for its owner.
    m_bus.connect(notifications(), notificationsPath(), notifications(), QStringLiteral("ActionInvoked"), this,
                  SLOT(actionInvoked(uint, QString)));
    m_bus.connect(notifications(), notificationsPath(), notifications(), QStringLiteral("NotificationClosed"), this,
                  SLOT(notificationClosed(uint, uint)));
}

bool RecordingNotice::hasService(const QString &name) const
{
    const QDBusConnectionInterface *bus = m_bus.interface();
    if (!bus)
        return false;
    if (bus->isServiceRegistered(name))
        return true;
    // A service that is not running but can be activated counts, as the bus starts it when the
    // call comes.
    const QDBusReply<QStringList> activatable = bus->activatableServiceNames();
    return activatable.isValid() && activatable.value().contains(name);
}

bool RecordingNotice::tell(const QString &path)
{
    if (!m_bus.isConnected() || !hasService(notifications()))
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(notifications(), notificationsPath(), notifications(),
                                                       QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("tonebird"));
    hints.insert(QStringLiteral("category"), QStringLiteral("transfer.complete"));
    // The list alternates action key and label: two pairs.
    const QStringList actions{QString::fromLatin1(kDefault), QStringLiteral("打开文件夹"),
                              QString::fromLatin1(kOpenFolder), QStringLiteral("打开文件夹")};
    // The body may be read as markup: the path is escaped.
    call << QStringLiteral("Tonebird 网络收音机") << uint(0) << QStringLiteral("tonebird")
         << QStringLiteral("录音已保存") << path.toHtmlEscaped() << actions << hints << kServerTimeout;
    // True means sent, not shown: the id comes later, in this watcher.
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, path](QDBusPendingCallWatcher *w) {
        const QDBusPendingReply<uint> reply = *w;
        if (reply.isValid()) {
            // At 32 entries one is dropped before the new one goes in, so the table never grows
            // past 32.
            if (m_shown.size() >= kMaxShown)
                m_shown.erase(m_shown.begin());
            m_shown.insert(reply.value(), path);
            emit answered(reply.value());
        }
        w->deleteLater();
    });
    return true;
}

void RecordingNotice::actionInvoked(uint id, const QString &action)
{
    const auto shown = m_shown.constFind(id);
    // An id not in the table (another program's notification, or one already dropped) or any other
    // action is ignored.
    if (shown == m_shown.constEnd() || (action != QLatin1StringView(kOpenFolder) && action != QLatin1StringView(kDefault)))
        return;
    showInFolder(*shown);
}

void RecordingNotice::notificationClosed(uint id, uint reason)
{
    Q_UNUSED(reason);
    // Whatever the reason for the close, the path is forgotten; an unknown id changes nothing.
    m_shown.remove(id);
}

void RecordingNotice::showInFolder(const QString &path)
{
    const QString uri = QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
    if (m_bus.isConnected() && hasService(QString::fromLatin1(kFileManager))) {
        QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kFileManager),
                                                           QString::fromLatin1(kFileManagerPath),
                                                           QString::fromLatin1(kFileManager),
                                                           QStringLiteral("ShowItems"));
        // The second argument, the startup id, is left empty.
        call << QStringList{uri} << QString();
        auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, path](QDBusPendingCallWatcher *w) {
            // A file manager that could not show it: the folder, then.
            if (w->isError())
                openFolder(path);
            else
                emit folderShown(path, QStringLiteral("file manager"));
            w->deleteLater();
        });
        // folderShown comes later, from the watcher.
        return;
    }
    openFolder(path);
}

void RecordingNotice::openFolder(const QString &path)
{
    // For "/x/y/rec.ogg" this opens "/x/y".
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
    emit folderShown(path, QStringLiteral("folder"));
}

} // namespace tonebird

