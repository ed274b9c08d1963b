/*
 * Reads host text the way a resolver would and decides whether an address or a name leads into
 * this machine or its local network. parseIpAddress removes brackets, sends any text with a colon
 * to the IPv6 parser and the rest to the lenient IPv4 parser, whose parts may be octal or hex and
 * may fill several bytes. isLocalHost normalises the host with bareHost, then judges it as an
 * address if it reads as one and as a name otherwise. isLocalResolution adds the resolved
 * addresses to that judgement, and mayFollowReference applies mayReach to the station's and the
 * target's hosts after checking the scheme. Nothing is kept between calls; the only shared data
 * are the constant tables.
 */
#include "core/bridge/addresspolicy.h"

#include "core/bridge/radioaddress.h"

#include <QStringList>
#include <QUrl>

using namespace Qt::Literals::StringLiterals;

namespace tonebird {

namespace {

// One part of an IPv4 address as the resolver reads it: "0x" hex, a
// leading 0 octal, else decimal; nullopt when it is none of them or larger
// than 32 bits.
std::optional<std::uint64_t> ipv4Part(QStringView part)
{
    // The prefix picks the base: "0x1F" reads "1F" in hex and "017" reads "17" in octal. A lone
    // "0" stays decimal. "0x" alone is only two characters, so it goes to octal, where 'x' fails.
    int base = 10;
    if (part.size() > 2 && part[0] == u'0' && (part[1] == u'x' || part[1] == u'X')) {
        base = 16;
        part = part.mid(2);
    } else if (part.size() > 1 && part[0] == u'0') {
        base = 8;
        part = part.mid(1);
    }
    // An empty part comes from text like "1..2" or a trailing dot.
    if (part.isEmpty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (const QChar c : part) {
        // Characters that are not hex digits become 99, which is above every base. Hex letters in
        // a decimal part (10..15) are rejected the same way. A non-ASCII digit gives a large
        // difference from '0' and also fails.
        const int digit = c.isDigit() ? c.unicode() - u'0'
                          : (c.unicode() >= u'a' && c.unicode() <= u'f') ? c.unicode() - u'a' + 10
                          : (c.unicode() >= u'A' && c.unicode() <= u'F') ? c.unicode() - u'A' + 10
                                                                          : 99;
        if (digit >= base)
            return std::nullopt;
        value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
        // This check after every digit keeps the value within 32 bits, so the next multiply by at
        // most 16 can never overflow 64 bits.
        if (value > 0xffffffffULL)
            return std::nullopt;
    }
    return value;
}

// "a.b.c.d", "a.b.c" (c fills 16 bits), "a.b" (b fills 24), "a" (32 bits).
std::optional<std::uint32_t> parseIPv4(QStringView text)
{
    const QList<QStringView> parts = text.split(u'.');
    if (parts.isEmpty() || parts.size() > 4)
        return std::nullopt;
    std::uint64_t address = 0;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const std::optional<std::uint64_t> value = ipv4Part(parts[i]);
        if (!value)
            return std::nullopt;
        const bool last = i == parts.size() - 1;
        // Every part but the last must fit one byte. The last part fills the bits that are left,
        // 8*(4-i). For "127.1" the "1" gets 24 bits; a single part gets all 32.
        const int bits = last ? 8 * static_cast<int>(4 - i) : 8;
        if (bits < 64 && *value >> bits != 0)
            return std::nullopt;
        // For "10.1.2", the running value is 10<<8|1, and the last part shifts it by 16 to give
        // 0x0a010002, which is 10.1.0.2.
        address = last ? address << bits | *value : address << 8 | *value;
    }
    return static_cast<std::uint32_t>(address);
}

// Strict dotted-quad decimal, as the end of an IPv6 address may be written.
std::optional<std::uint32_t> parseDottedQuad(QStringView text)
{
    // Unlike parseIPv4, each part is read as plain decimal, so "010" is 10, and there must be
    // exactly four parts of one to three digits, each at most 255.
    const QList<QStringView> parts = text.split(u'.');
    if (parts.size() != 4)
        return std::nullopt;
    std::uint32_t address = 0;
    for (const QStringView part : parts) {
        if (part.isEmpty() || part.size() > 3)
            return std::nullopt;
        std::uint32_t value = 0;
        for (const QChar c : part) {
            if (c.unicode() < u'0' || c.unicode() > u'9')
                return std::nullopt;
            value = value * 10 + (c.unicode() - u'0');
        }
        if (value > 255)
            return std::nullopt;
        address = address << 8 | value;
    }
    return address;
}

// Groups of 16 bits, the last pair of which may be written as an IPv4
// address; false when a group is malformed.
bool ipv6Groups(QStringView text, QList<std::uint16_t> &groups)
{
    // One side of "::" may be empty, as in "::1", and then it adds no groups.
    if (text.isEmpty())
        return true;
    const QList<QStringView> parts = text.split(u':');
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QStringView part = parts[i];
        if (i == parts.size() - 1 && part.contains(u'.')) {
            const std::optional<std::uint32_t> v4 = parseDottedQuad(part);
            if (!v4)
                return false;
            groups.append(static_cast<std::uint16_t>(*v4 >> 16));
            groups.append(static_cast<std::uint16_t>(*v4 & 0xffff));
            continue;
        }
        // At most four hex digits, so a group fits 16 bits. Empty parts come from a stray single
        // colon, as in "1:" or ":1", and are rejected.
        if (part.isEmpty() || part.size() > 4)
            return false;
        bool ok = false;
        const uint value = part.toUInt(&ok, 16);
        // toUInt takes a sign or blanks, a group does not.
        for (const QChar c : part) {
            if (!c.isDigit() && !(c.toLower().unicode() >= u'a' && c.toLower().unicode() <= u'f'))
                return false;
        }
        if (!ok)
            return false;
        groups.append(static_cast<std::uint16_t>(value));
    }
    return true;
}

std::optional<IpAddress> parseIPv6(QStringView text)
{
    // The zone is dropped, so "fe80::1%eth0" is read as "fe80::1".
    if (const qsizetype zone = text.indexOf(u'%'); zone >= 0)
        text = text.left(zone);
    const qsizetype gap = text.indexOf(u"::");
    QList<std::uint16_t> head;
    QList<std::uint16_t> tail;
    if (gap >= 0) {
        // Only one "::" may appear. ":::" is rejected because a second "::" is found at offset 1.
        if (text.indexOf(u"::", gap + 1) >= 0)
            return std::nullopt;
        if (!ipv6Groups(text.left(gap), head) || !ipv6Groups(text.mid(gap + 2), tail))
            return std::nullopt;
        // "::" stands for at least one zero group, so the written groups number seven or fewer.
        if (head.size() + tail.size() > 7)
            return std::nullopt;
    } else {
        if (!ipv6Groups(text, head) || head.size() != 8)
            return std::nullopt;
    }
    std::array<std::uint8_t, 16> bytes{};
    for (qsizetype i = 0; i < head.size(); ++i) {
        bytes[static_cast<std::size_t>(2 * i)] = static_cast<std::uint8_t>(head[i] >> 8);
        bytes[static_cast<std::size_t>(2 * i + 1)] = static_cast<std::uint8_t>(head[i] & 0xff);
    }
    // The tail is placed at the end. In "fe80::1" the head [fe80] fills bytes 0-1 and the tail [1]
    // starts at group 7, so the gap between them stays zero.
    const qsizetype start = 8 - tail.size();
    for (qsizetype i = 0; i < tail.size(); ++i) {
        bytes[static_cast<std::size_t>(2 * (start + i))] = static_cast<std::uint8_t>(tail[i] >> 8);
        bytes[static_cast<std::size_t>(2 * (start + i) + 1)] = static_cast<std::uint8_t>(tail[i] & 0xff);
    }
    return IpAddress::fromIPv6(bytes);
}

bool inNet(std::uint32_t address, std::uint32_t net, int bits)
{
    // A shift by 32 is undefined for a 32-bit value, so a zero prefix length gets an explicit
    // empty mask. For bits 10 the mask is 0xffc00000.
    const std::uint32_t mask = bits == 0 ? 0 : ~std::uint32_t{0} << (32 - bits);
    return (address & mask) == (net & mask);
}

constexpr std::uint32_t v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d)
{
    return std::uint32_t{a} << 24 | std::uint32_t{b} << 16 | std::uint32_t{c} << 8 | d;
}

bool isLocalIPv4(std::uint32_t address)
{
    struct Net {
        std::uint32_t net;
        int bits;
    };
    static constexpr std::array<Net, 10> kLocalNets{{
        {v4(0, 0, 0, 0), 8},       // "this network", unspecified
        {v4(10, 0, 0, 0), 8},      // private
        {v4(100, 64, 0, 0), 10},   // shared (carrier-grade NAT)
        {v4(127, 0, 0, 0), 8},     // loopback
        {v4(169, 254, 0, 0), 16},  // link-local
        {v4(172, 16, 0, 0), 12},   // private
        {v4(192, 168, 0, 0), 16},  // private
        {v4(198, 18, 0, 0), 15},   // benchmarking
        {v4(224, 0, 0, 0), 4},     // multicast
        {v4(240, 0, 0, 0), 4},     // reserved, broadcast
    }};
    // The address is local as soon as any one net matches.
    for (const Net &n : kLocalNets) {
        if (inNet(address, n.net, n.bits))
            return true;
    }
    return false;
}

std::uint32_t ipv4At(const std::array<std::uint8_t, 16> &b, std::size_t at)
{
    // Reads four bytes starting at `at` as one big-endian IPv4 value; at+3 must be below 16.
    return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}

bool allZero(const std::array<std::uint8_t, 16> &b, std::size_t from, std::size_t to)
{
    for (std::size_t i = from; i < to; ++i) {
        if (b[i] != 0)
            return false;
    }
    return true;
}

bool isLocalIPv6(const std::array<std::uint8_t, 16> &b)
{
    // Mapped (::ffff:a.b.c.d) and compatible (::a.b.c.d, which holds :: and
    // ::1 as 0.0.0.0 and 0.0.0.1): the IPv4 address decides.
    if (allZero(b, 0, 10) && ((b[10] == 0xff && b[11] == 0xff) || (b[10] == 0 && b[11] == 0)))
        return isLocalIPv4(ipv4At(b, 12));
    // NAT64 well-known prefix 64:ff9b::/96: the IPv4 address decides.
    if (b[0] == 0x00 && b[1] == 0x64 && b[2] == 0xff && b[3] == 0x9b && allZero(b, 4, 12))
        return isLocalIPv4(ipv4At(b, 12));
    // NAT64 for local use, 64:ff9b:1::/48: never the internet's.
    if (b[0] == 0x00 && b[1] == 0x64 && b[2] == 0xff && b[3] == 0x9b && b[4] == 0x00 && b[5] == 0x01)
        return true;
    // 6to4, 2002:a.b.c.d::/48: the IPv4 address decides.
    if (b[0] == 0x20 && b[1] == 0x02)
        return isLocalIPv4(ipv4At(b, 2));
    if ((b[0] & 0xfe) == 0xfc) // unique-local fc00::/7
        return true;
    if (b[0] == 0xfe && (b[1] & 0xc0) == 0x80) // link-local fe80::/10
        return true;
    if (b[0] == 0xfe && (b[1] & 0xc0) == 0xc0) // site-local fec0::/10
        return true;
    if (b[0] == 0xff) // multicast ff00::/8
        return true;
    return false;
}

// A host as a URL writes it, without brackets and final dots, lower case.
QString bareHost(const QString &host)
{
    // Trimming and lower case come first, so " [::1] " becomes "::1" and "Example.COM." becomes
    // "example.com".
    QString name = host.trimmed().toLower();
    if (name.startsWith(u'[') && name.endsWith(u']'))
        name = name.mid(1, name.size() - 2);
    while (name.endsWith(u'.'))
        name.chop(1);
    return name;
}

bool isLocalName(const QString &name)
{
    static const std::array<QStringView, 6> kLocalSuffixes{u".localhost", u".local", u".lan", u".internal",
                                                           u".home.arpa", u".localdomain"};
    // A single label (no dot) counts as local. Each suffix starts with a dot, so ".local" matches
    // "x.local" but not "foo.notlocal".
    if (name.isEmpty() || !name.contains(u'.') || name == u"localhost")
        return true;
    for (const QStringView suffix : kLocalSuffixes) {
        if (name.endsWith(suffix))
            return true;
    }
    return false;
}

} // namespace

IpAddress IpAddress::fromIPv4(std::uint32_t address)
{
    // The twelve trailing bytes stay zero, so the defaulted == compares two IPv4 values by their
    // first four bytes alone.
    IpAddress ip;
    ip.bytes[0] = static_cast<std::uint8_t>(address >> 24);
    ip.bytes[1] = static_cast<std::uint8_t>(address >> 16);
    ip.bytes[2] = static_cast<std::uint8_t>(address >> 8);
    ip.bytes[3] = static_cast<std::uint8_t>(address);
    return ip;
}

IpAddress IpAddress::fromIPv6(const std::array<std::uint8_t, 16> &bytes)
{
    IpAddress ip;
    ip.v6 = true;
    ip.bytes = bytes;
    return ip;
}

QString IpAddress::toString() const
{
    if (!v6)
        return u"%1.%2.%3.%4"_s.arg(bytes[0]).arg(bytes[1]).arg(bytes[2]).arg(bytes[3]);
    // IPv6 is written as eight hex groups without leading zeros and without "::", so ::1 becomes
    // "0:0:0:0:0:0:0:1".
    QStringList groups;
    for (std::size_t i = 0; i < 16; i += 2)
        groups.append(QString::number(bytes[i] << 8 | bytes[i + 1], 16));
    return groups.join(u':');
}

std::optional<IpAddress> parseIpAddress(QStringView text)
{
    // Brackets are removed here too, so a raw URL host like "[::1]" parses without going through
    // bareHost.
    if (text.size() >= 2 && text.front() == u'[' && text.back() == u']')
        text = text.mid(1, text.size() - 2);
    // Text longer than 64 characters is refused before any splitting.
    if (text.isEmpty() || text.size() > 64)
        return std::nullopt;
    // Any colon commits to IPv6; such text is never tried as IPv4.
    if (text.contains(u':'))
        return parseIPv6(text);
    if (const std::optional<std::uint32_t> address = parseIPv4(text))
        return IpAddress::fromIPv4(*address);
    return std::nullopt;
}

bool isLocalAddress(const IpAddress &address)
{
    return address.v6 ? isLocalIPv6(address.bytes) : isLocalIPv4(ipv4At(address.bytes, 0));
}

bool isLocalHost(const QString &host)
{
    const QString name = bareHost(host);
    if (const std::optional<IpAddress> address = parseIpAddress(name))
        return isLocalAddress(*address);
    // No address we can read and no name either: not to be trusted.
    if (name.contains(u':'))
        return true;
    return isLocalName(name);
}

bool isLocalResolution(const QString &host, const QList<IpAddress> &addresses)
{
    // An empty address list, or a host that is local by how it is written, decides the case before
    // any address is looked at.
    if (addresses.isEmpty() || isLocalHost(host))
        return true;
    for (const IpAddress &address : addresses) {
        if (isLocalAddress(address))
            return true;
    }
    return false;
}

bool mayFollowReference(const QString &station, const QString &reference)
{
    // The reference is refused unless isRadioAddress accepts it and its scheme is http or https.
    if (!isRadioAddress(reference))
        return false;
    const QUrl target(reference);
    const QString scheme = target.scheme().toLower();
    if (scheme != u"http" && scheme != u"https")
        return false;
    return mayReach(isLocalHost(QUrl(station).host()), isLocalHost(target.host()));
}

} // namespace tonebird
