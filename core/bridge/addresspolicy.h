#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <array>
#include <cstdint>
#include <optional>

namespace tonebird {

// Which hosts count as inside this machine or its local network, and where
// a station may send the player. A station on the internet never sends it
// there, at any hop (redirects, playlist entries, HLS variants, segments and
// keys, directory answers); a station the user chose inside the local
// network may.

// An IP address: IPv4 as its four bytes, IPv6 as its sixteen.
struct IpAddress {
    bool v6 = false;
    std::array<std::uint8_t, 16> bytes{}; // IPv4: the first four

    static IpAddress fromIPv4(std::uint32_t address);
    static IpAddress fromIPv6(const std::array<std::uint8_t, 16> &bytes);
    QString toString() const;
    friend bool operator==(const IpAddress &, const IpAddress &) = default;
};

// The address written in `text`, in any form the resolver reads as one:
// dotted IPv4 with one to four parts in decimal, octal or hex ("127.1",
// "0x7f000001", "2130706433", "0177.0.0.1"), IPv6 with or without brackets
// and zone ("[::ffff:10.0.0.1]", "fe80::1%eth0"). nullopt for a name.
std::optional<IpAddress> parseIpAddress(QStringView text);

// True for an address that leads into this machine, its local network or
// nowhere on the internet: unspecified, loopback, private (10/8, 172.16/12,
// 192.168/16), shared (100.64/10), link-local (169.254/16, fe80::/10),
// benchmarking (198.18/15), multicast (224/4, ff00::/8), reserved (0/8,
// 240/4, broadcast), unique-local (fc00::/7), site-local (fec0::/10), and
// IPv6 forms that carry such an IPv4 address inside (mapped, compatible,
// NAT64 64:ff9b::/96, 6to4 2002::/16).
bool isLocalAddress(const IpAddress &address);

// True when `host` (a URL's host, brackets allowed) leads into this machine
// or its network by how it is written: a local address, or a name that is
// not on the internet (empty, localhost, one label, .local, .lan, .internal,
// .home.arpa). A name that only resolves to a local address is found by
// resolving it (isLocalResolution).
bool isLocalHost(const QString &host);

// The judgement on a host once it was resolved to `addresses`: local when
// the host is local by how it is written or any of its addresses is local.
// A host that resolves to nothing counts as local: nothing checked may be
// reached.
bool isLocalResolution(const QString &host, const QList<IpAddress> &addresses);

// Whether a hop to a host judged `targetLocal` is allowed for a station
// judged `stationLocal`: anything from a local station, only the internet
// from one on the internet.
constexpr bool mayReach(bool stationLocal, bool targetLocal) { return stationLocal || !targetLocal; }

// Whether a playlist or manifest of the station at `station` may send the
// player on to `reference`, by how both are written: only over http or
// https, and from a station on the internet never into this machine or its
// local network. Names are judged again where they are resolved.
bool mayFollowReference(const QString &station, const QString &reference);

} // namespace tonebird
