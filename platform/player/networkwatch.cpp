#include "platform/player/networkwatch.h"

#include "core/logging.h"

#include <QNetworkInformation>

namespace tonebird {

NetworkWatch::NetworkWatch(QObject *parent) : QObject(parent)
{
    // Only NetworkManager's word counts: the other backends guess from the
    // routes, and a machine with only loopback would seem to have no
    // network for its local stations.
    if (!QNetworkInformation::loadBackendByName(QStringLiteral("networkmanager"))) {
        qCInfo(lcPlayer) << "no word on the network from NetworkManager";
        return;
    }
    QNetworkInformation *info = QNetworkInformation::instance();
    m_answers = true;
    connect(info, &QNetworkInformation::reachabilityChanged, this, &NetworkWatch::reachabilityChanged);
    reachabilityChanged();
}

void NetworkWatch::reachabilityChanged()
{
    const QNetworkInformation *info = QNetworkInformation::instance();
    const bool online = !info || info->reachability() != QNetworkInformation::Reachability::Disconnected;
    if (online == m_online)
        return;
    m_online = online;
    qCInfo(lcPlayer) << (online ? "the network is back" : "the desktop says there is no network");
    emit onlineChanged(online);
}

} // namespace tonebird
