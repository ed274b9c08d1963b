#pragma once

#include <QObject>

namespace tonebird {

// What the desktop says of the network, through NetworkManager (Qt's
// network information on it). Where nothing answers (no NetworkManager, no
// system bus), the network counts as there: a station's failure then says
// its own cause.
class NetworkWatch final : public QObject {
    Q_OBJECT
public:
    explicit NetworkWatch(QObject *parent = nullptr);

    // False only while the desktop says there is no network.
    bool online() const { return m_online; }
    // True when NetworkManager answers.
    bool answers() const { return m_answers; }

signals:
    void onlineChanged(bool online);

private:
    void reachabilityChanged();

    bool m_online = true;
    bool m_answers = false;
};

} // namespace tonebird
