#include "platform/player/songnotifier.h"
#include "core/wholetext.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

namespace tonebird {

namespace {

// What a notification shows of a station or a title at most.
constexpr qsizetype kMaxShown = 200;
// A notification goes after the server's own time.
constexpr int kServerTimeout = -1;

QString oneLine(const QString &text)
{
    return cutWhole(text.simplified(), kMaxShown);
}

} // namespace

SongNotifier::SongNotifier(QObject *parent) : QObject(parent), m_bus(QDBusConnection::sessionBus()) {}

void SongNotifier::notify(const QString &station, const QString &title)
{
    if (!m_bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                                       QString::fromLatin1(kService), QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("tonebird"));
    hints.insert(QStringLiteral("category"), QStringLiteral("x-tonebird.song"));
    hints.insert(QStringLiteral("transient"), true);
    // The summary is plain text by the protocol; the body may be read as
    // markup, so it is escaped.
    call << QStringLiteral("Tonebird 网络收音机") << m_id << QStringLiteral("tonebird")
         << oneLine(station) << oneLine(title).toHtmlEscaped() << QStringList() << hints
         << kServerTimeout;
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        const QDBusPendingReply<uint> reply = *w;
        if (reply.isValid()) {
            m_id = reply.value();
            emit answered(m_id);
        }
        w->deleteLater();
    });
}

} // namespace tonebird
