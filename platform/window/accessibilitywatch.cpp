/*
 * Follows the session bus's accessibility status and reports when assistive technology turned on
 * after the start while the toolkit's own accessibility stayed off. The constructor subscribes to
 * PropertiesChanged and asks GetAll once, and that answer only sets the baseline flags. A later
 * change that turns the combined flag from off to on starts a kSettleMs timer. When it fires,
 * settle marks the process unheard if QAccessible is still inactive. Both flags off clears
 * unheard, and setUnheard emits only on a real change.
 */
#include "platform/window/accessibilitywatch.h"

#include <QAccessible>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QTimer>

namespace tonebird {

namespace {

const QString kService = QStringLiteral("org.a11y.Bus");
const QString kPath = QStringLiteral("/org/a11y/bus");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kStatus = QStringLiteral("org.a11y.Status");
const QString kEnabled = QStringLiteral("IsEnabled");
const QString kScreenReader = QStringLiteral("ScreenReaderEnabled");

} // namespace

AccessibilityWatch::AccessibilityWatch(QObject *parent) : QObject(parent)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return; // no desktop bus: no screen reader to come
    bus.connect(kService, kPath, kProperties, QStringLiteral("PropertiesChanged"), this,
                SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
    readAll();
}

void AccessibilityWatch::readAll()
{
    // What the bus says now is what the toolkit read as it started (or will
    // read): no change.
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kProperties, QStringLiteral("GetAll"));
    call << kStatus;
    // The reply comes later from the event loop, so neither the constructor nor a property change
    // waits on the bus.
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        const QDBusPendingReply<QVariantMap> reply = *w;
        if (!reply.isError())
            take(reply.value(), true);
    });
}

void AccessibilityWatch::propertiesChanged(const QString &interface, const QVariantMap &changed,
                                           const QStringList &invalidated)
{
    if (interface != kStatus)
        return;
    take(changed, false);
    // An invalidated property carries no value in changed, so the whole interface is read again.
    // That read counts as a baseline and starts no settle timer.
    if (invalidated.contains(kEnabled) || invalidated.contains(kScreenReader))
        readAll();
}

void AccessibilityWatch::take(const QVariantMap &values, bool baseline)
{
    const bool wasOn = m_enabled || m_screenReader;
    const auto flag = [&values](const QString &name, bool &out) {
        const auto it = values.constFind(name);
        // Only a present boolean overwrites a flag. A missing or differently typed value keeps the
        // stored one, so a change naming one property leaves the other as it was.
        if (it != values.constEnd() && it->typeId() == QMetaType::Bool)
            out = it->toBool();
    };
    flag(kEnabled, m_enabled);
    flag(kScreenReader, m_screenReader);
    const bool on = m_enabled || m_screenReader;
    if (!on) {
        setUnheard(false);
        return;
    }
    if (!wasOn && !baseline)
        QTimer::singleShot(kSettleMs, this, &AccessibilityWatch::settle);
}

void AccessibilityWatch::settle()
{
    if ((m_enabled || m_screenReader) && !QAccessible::isActive())
        setUnheard(true);
}

void AccessibilityWatch::setUnheard(bool unheard)
{
    if (m_unheard == unheard)
        return;
    m_unheard = unheard;
    emit unheardChanged(unheard);
}

} // namespace tonebird
