#pragma once

#include "core/bridge/addresspolicy.h"

#include <QHostAddress>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

class QObject;

namespace tonebird {

// Distinct hosts judgeAddresses() looks up for one call, at most; the
// addresses of further hosts count as refused.
inline constexpr int kMaxJudgedHosts = 64;

// Resolves the hosts of `addresses` without blocking and calls `done` on
// `context`'s thread with those addresses whose host leads only to the
// internet (addresspolicy.h: judged by how it is written and by every
// address it resolves to). A host that does not resolve is refused. Nothing
// is called once `context` is gone.
// The resolver's addresses as the address policy takes them.
QList<IpAddress> ipAddressesOf(const QList<QHostAddress> &addresses);

void judgeAddresses(QObject *context, const QStringList &addresses,
                    std::function<void(const QSet<QString> &onTheInternet)> done);

} // namespace tonebird
