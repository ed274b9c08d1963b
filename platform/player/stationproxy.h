#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

namespace tonebird {

// The only way the media engine reaches the network over HTTP: a small proxy
// on 127.0.0.1, in a thread of its own, that the engine is given for every
// http and https address (https through CONNECT). For each request it
// resolves the host itself, judges every address it got (addresspolicy.h),
// and connects only to an address it judged, without a second lookup. While
// the station being played is on the internet, a host that leads into this
// machine or its local network is refused with "403 Forbidden" before any
// byte reaches it, whether it was written as an address or as a name that
// resolves to one, at every hop: redirects, playlist entries, HLS variants,
// segments and keys. A station the user chose inside the local network may
// reach local hosts.
class StationProxy final {
public:
    StationProxy();
    ~StationProxy();
    StationProxy(const StationProxy &) = delete;
    StationProxy &operator=(const StationProxy &) = delete;

    // "http://127.0.0.1:PORT", or "" when it could not listen.
    QByteArray address() const;
    // The station being played from now on (its own address, as the user
    // chose it). Its host is judged like any other, resolved included; the
    // judgement decides whether local hosts may be reached.
    void setStation(const QString &url);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace tonebird
