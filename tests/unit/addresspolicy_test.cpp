// Which hosts lead into this machine or its local network, in every form
// an address can be written, and where a station may send the player.

#include "core/bridge/addresspolicy.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tonebird {
namespace {

TEST(AddressPolicy, AddressesAreJudgedByTheirRange)
{
    // Short numeric forms fill the missing bits from the last part, so "127.1" is 127.0.0.1. A 0x
    // prefix means hex and a leading 0 means octal. A single number is all 32 bits: 192×2^24 +
    // 168×2^16 + 1×2^8 + 1 = 3232235777.
    const std::pair<const char *, bool> cases[] = {
        // IPv4: every range that is not the internet's, and its edges.
        {"0.0.0.0", true},
        {"0.255.255.255", true},
        {"10.0.0.1", true},
        {"10.255.255.255", true},
        {"100.64.0.1", true},
        {"100.127.255.255", true},
        {"100.63.255.255", false},
        {"100.128.0.0", false},
        {"127.0.0.1", true},
        {"127.0.0.3", true},
        {"127.255.255.254", true},
        {"169.254.169.254", true},
        {"172.16.0.1", true},
        {"172.31.255.255", true},
        {"172.15.255.255", false},
        {"172.32.0.0", false},
        {"192.168.1.1", true},
        {"192.169.0.1", false},
        {"198.18.0.1", true},
        {"198.19.255.255", true},
        {"198.20.0.0", false},
        {"224.0.0.1", true},
        {"239.255.255.250", true},
        {"240.0.0.1", true},
        {"255.255.255.255", true},
        {"8.8.8.8", false},
        {"93.184.216.34", false},
        {"203.0.113.1", false},
        {"223.255.255.255", false},
        // The forms the resolver reads as an IPv4 address.
        {"127.1", true},
        {"127.0.1", true},
        {"0x7f000001", true},
        {"0X7F.1", true},
        {"2130706433", true},
        {"0177.0.0.1", true},
        {"017700000001", true},
        {"012.1.2.3", true},   // 10.1.2.3
        {"0xa9.0xfe.0xa9.0xfe", true},
        {"3232235777", true},  // 192.168.1.1
        {"1572395042", false}, // 93.184.216.34
        // IPv6.
        {"::", true},
        {"::1", true},
        {"[::1]", true},
        {"0:0:0:0:0:0:0:1", true},
        {"fe80::1", true},
        {"fe80::1%eth0", true},
        {"febf::1", true},
        {"fec0::1", true},
        {"fc00::1", true},
        {"fd12:3456::1", true},
        {"ff02::1", true},
        {"ff0e::1", true},
        {"2001:db8::1", false},
        {"2606:4700::1111", false},
        // IPv4 inside IPv6: the IPv4 address decides.
        {"::ffff:127.0.0.1", true},
        {"::ffff:7f00:1", true},
        {"::ffff:192.168.0.1", true},
        {"::ffff:8.8.8.8", false},
        {"::127.0.0.1", true},
        {"::10.0.0.1", true},
        {"::8.8.8.8", false},
        {"64:ff9b::10.0.0.1", true},
        {"64:ff9b::7f00:1", true},
        {"64:ff9b::8.8.8.8", false},
        {"64:ff9b:1::8.8.8.8", true},
        {"2002:c0a8:0101::1", true}, // 6to4 of 192.168.1.1
        {"2002:0808:0808::1", false},
    };
    // ASSERT ends the test at the first text that fails to parse, before it can be dereferenced.
    for (const auto &[text, local] : cases) {
        const std::optional<IpAddress> address = parseIpAddress(QString::fromLatin1(text));
        ASSERT_TRUE(address.has_value()) << text;
        EXPECT_EQ(isLocalAddress(*address), local) << text;
    }
}

TEST(AddressPolicy, NamesAndMalformedAddressesAreNoAddresses)
{
    // Rejected forms include "08" (8 is no octal digit) and 4294967296, which is 2^32, one past
    // the largest 32-bit value. Others are nine IPv6 groups, two "::", a five-digit group and an
    // unclosed bracket. An embedded IPv4 must have all four parts, so "::ffff:1.2.3" fails
    // although "127.1" parses.
    for (const char *text : {"radio.example.com", "localhost", "", "1.2.3.4.5", "256.1.1.1.1", "08.1.1.1",
                             "0x", "1..2", "4294967296", "1:2:3:4:5:6:7:8:9", "1::2::3", ":::", ":1::",
                             "12345::1", "::ffff:1.2.3", "::ffff:1.2.3.256", "g::1", "[::1"}) {
        EXPECT_FALSE(parseIpAddress(QString::fromLatin1(text)).has_value()) << text;
    }
    EXPECT_EQ(parseIpAddress(u"1.2.3.4")->toString(), u"1.2.3.4");
    EXPECT_EQ(parseIpAddress(u"::ffff:1.2.3.4")->toString(), u"0:0:0:0:0:ffff:102:304");
}

TEST(AddressPolicy, HostsAreJudgedByHowTheyAreWritten)
{
    // A host counts as local when it is written as a local address or ends in a local suffix. It
    // is also local when it is a single label, empty, or looks like an address but fails to parse,
    // as "not:an:address" does.
    const std::pair<const char *, bool> cases[] = {
        {"radio.example.com", false},
        {"RADIO.EXAMPLE.COM.", false},
        {"93.184.216.34", false},
        {"[2001:db8::1]", false},
        {"localhost", true},
        {"LOCALHOST.", true},
        {"foo.localhost", true},
        {"printer.local", true},
        {"nas.lan", true},
        {"db.internal", true},
        {"router.home.arpa", true},
        {"box.localdomain", true},
        {"router", true},
        {"", true},
        {"127.1", true},
        {"[::ffff:10.0.0.1]", true},
        {"not:an:address", true},
    };
    for (const auto &[host, local] : cases)
        EXPECT_EQ(isLocalHost(QString::fromLatin1(host)), local) << host;
}

TEST(AddressPolicy, ResolvedHostsAreJudgedByEveryAddress)
{
    const IpAddress publicV4 = *parseIpAddress(u"203.0.113.1");
    const IpAddress publicV6 = *parseIpAddress(u"2001:db8::1");
    const IpAddress loopback = *parseIpAddress(u"127.0.0.3");
    const IpAddress mapped = *parseIpAddress(u"::ffff:192.168.0.1");
    // A resolution counts as local when the name is local, when any one address is local, or when
    // the list is empty.
    EXPECT_FALSE(isLocalResolution(u"radio.example.com"_s, {publicV4, publicV6}));
    // A public-looking name that resolves to this machine.
    EXPECT_TRUE(isLocalResolution(u"radio.example.com"_s, {loopback}));
    // One local address among public ones is enough.
    EXPECT_TRUE(isLocalResolution(u"radio.example.com"_s, {publicV4, mapped}));
    // Nothing resolved: nothing may be reached.
    EXPECT_TRUE(isLocalResolution(u"radio.example.com"_s, {}));
    // A local name stays local whatever it resolves to.
    EXPECT_TRUE(isLocalResolution(u"localhost"_s, {publicV4}));

    // Of the four pairs, only (false, true) is refused.
    EXPECT_TRUE(mayReach(false, false));
    EXPECT_FALSE(mayReach(false, true));
    EXPECT_TRUE(mayReach(true, true));
    EXPECT_TRUE(mayReach(true, false));
}

TEST(AddressPolicy, ReferencesAreFollowedOnlyOverTheWebAndNeverInward)
{
    const QString internet = u"http://radio.example.com/live.pls"_s;
    const QString local = u"http://127.0.0.1:8000/live.pls"_s;
    // Only http and https references are followed; other schemes are refused even to public hosts.
    // A local station may point at local or public hosts, while an internet station is refused
    // every inward form, including 64:ff9b::a00:1, whose last groups 0a00:0001 carry 10.0.0.1.
    const std::tuple<QString, const char *, bool> cases[] = {
        {internet, "https://cdn.example.net/a.mp3", true},
        {internet, "http://93.184.216.34/x", true},
        {local, "http://127.0.0.1:9000/a.mp3", true},
        {local, "http://radio.example.com/a.mp3", true},
        {u"http://nas.lan/a.pls"_s, "http://192.168.1.20/a.mp3", true},
        {internet, "rtsp://radio.example.com/a", false},
        {internet, "mms://radio.example.com/a", false},
        {internet, "tcp://radio.example.com:8000", false},
        {internet, "udp://radio.example.com:8000", false},
        {local, "file:///etc/hostname", false},
        {internet, "http://[::ffff:127.0.0.1]/x", false},
        {internet, "http://0x7f000001/x", false},
        {internet, "http://198.18.0.1/x", false},
        {internet, "http://100.64.0.1/x", false},
        {internet, "http://[fec0::1]/x", false},
        {internet, "http://[64:ff9b::a00:1]/x", false},
        {internet, "http://224.0.0.251/x", false},
        {internet, "http://255.255.255.255/x", false},
        {internet, "http://radio.localhost/x", false},
    };
    // The reference is read as Latin-1, and a failing case prints its reference.
    for (const auto &[station, reference, followed] : cases)
        EXPECT_EQ(mayFollowReference(station, QString::fromLatin1(reference)), followed) << reference;
}

} // namespace
} // namespace tonebird
