/*
 * Resolves the hosts behind a list of addresses and reports which addresses lead only to the
 * internet, turning resolver results into the address policy's IpAddress type along the way.
 * judgeAddresses() groups the addresses by host and starts one lookup per host. It calls the
 * callback exactly once, when the last lookup has answered, or queued when there is nothing to
 * look up.
 */
#include "platform/player/hostjudge.h"

#include "core/bridge/addresspolicy.h"

#include <QHash>
#include <QHostAddress>
#include <QHostInfo>
#include <QUrl>

#include <memory>

namespace tonebird {

QList<IpAddress> ipAddressesOf(const QList<QHostAddress> &addresses)
{
    QList<IpAddress> out;
    for (const QHostAddress &address : addresses) {
        bool v4 = false;
        const quint32 value = address.toIPv4Address(&v4);
        // An IPv4-mapped IPv6 address converts to IPv4 with v4 set, but its protocol is IPv6, so
        // the protocol check keeps it as IPv6 here.
        if (v4 && address.protocol() == QAbstractSocket::IPv4Protocol) {
            out.append(IpAddress::fromIPv4(value));
            continue;
        }
        const Q_IPV6ADDR v6 = address.toIPv6Address();
        std::array<std::uint8_t, 16> bytes{};
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = v6[static_cast<int>(i)];
        out.append(IpAddress::fromIPv6(bytes));
    }
    return out;
}

void judgeAddresses(QObject *context, const QStringList &addresses,
                    std::function<void(const QSet<QString> &onTheInternet)> done)
{
    struct Judging {
        QHash<QString, QStringList> byHost; // host -> the addresses naming it
        QSet<QString> onTheInternet;
        qsizetype left = 0;
        std::function<void(const QSet<QString> &)> done;
    };
    auto judging = std::make_shared<Judging>();
    judging->done = std::move(done);
    for (const QString &address : addresses) {
        // Hosts are lowercased, so "Example.COM" and "example.com" share one lookup. A host
        // written as a local name gets no lookup and so never joins the result.
        const QString host = QUrl(address).host(QUrl::EncodeUnicode).toLower();
        if (host.isEmpty() || isLocalHost(host))
            continue; // refused by how it is written
        // Past kMaxJudgedHosts distinct hosts, new hosts are skipped, while further addresses for
        // hosts already kept still join them.
        if (!judging->byHost.contains(host) && judging->byHost.size() >= kMaxJudgedHosts)
            continue;
        judging->byHost[host].append(address);
    }
    judging->left = judging->byHost.size();
    if (judging->left == 0) {
        // Called later like every answer, never inside the caller.
        QMetaObject::invokeMethod(context, [judging] { judging->done({}); }, Qt::QueuedConnection);
        return;
    }
    for (auto it = judging->byHost.cbegin(); it != judging->byHost.cend(); ++it) {
        const QString host = it.key();
        QHostInfo::lookupHost(host, context, [judging, host](const QHostInfo &info) {
            // A host whose lookup fails, or whose resolution isLocalResolution() calls local,
            // contributes none of its addresses; the count drops either way, so done still runs.
            if (info.error() == QHostInfo::NoError && !isLocalResolution(host, ipAddressesOf(info.addresses()))) {
                for (const QString &address : judging->byHost.value(host))
                    judging->onTheInternet.insert(address);
            }
            if (--judging->left == 0)
                judging->done(judging->onTheInternet);
        });
    }
}

} // namespace tonebird
