#pragma once

#include <QObject>
#include <QStringList>
#include <QVariantMap>

namespace tonebird {

// The desktop's accessibility bus (org.a11y.Status on the session bus: an
// assistive technology is there, or a screen reader) as it changes. The
// toolkit reads it only as the process starts; this says when it turned on
// later and the toolkit's accessibility stayed off, so nobody hears this
// process's windows. The bus launcher says each change
// (PropertiesChanged); nothing is polled.
class AccessibilityWatch final : public QObject {
    Q_OBJECT
public:
    // How long the toolkit has to turn its accessibility on by itself once
    // the bus says so, before it counts as not hearing.
    static constexpr int kSettleMs = 1000;

    explicit AccessibilityWatch(QObject *parent = nullptr);

    // The bus turned on since the start and the toolkit's accessibility is
    // still off; until the bus turns off again.
    bool unheard() const { return m_unheard; }

signals:
    void unheardChanged(bool unheard);

private slots:
    void propertiesChanged(const QString &interface, const QVariantMap &changed, const QStringList &invalidated);

private:
    void readAll();
    void take(const QVariantMap &values, bool baseline);
    void settle();
    void setUnheard(bool unheard);

    bool m_enabled = false;      // IsEnabled
    bool m_screenReader = false; // ScreenReaderEnabled
    bool m_unheard = false;
};

} // namespace tonebird
