#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

namespace tonebird {

// Desktop notifications of the songs that begin, over the session bus's
// org.freedesktop.Notifications: the station as the summary, the title as
// the body (as text: markup in it is escaped), the program's icon; each
// notification replaces the one before. Without a session bus or a
// notification server nothing shows and nothing waits.
class SongNotifier final : public QObject {
    Q_OBJECT
public:
    static constexpr const char *kService = "org.freedesktop.Notifications";
    static constexpr const char *kPath = "/org/freedesktop/Notifications";

    explicit SongNotifier(QObject *parent = nullptr);

    void notify(const QString &station, const QString &title);
    // The id the server gave the last notification (0: none yet).
    uint lastId() const { return m_id; }

signals:
    // The server answered a notification (tests wait for it).
    void answered(uint id);

private:
    QDBusConnection m_bus;
    uint m_id = 0;
};

} // namespace tonebird
