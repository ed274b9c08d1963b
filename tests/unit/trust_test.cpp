// What a page may make the player do: only radio addresses play, only our own
// pages command, and a flood of titles stays bounded.

#include "core/bridge/radioaddress.h"
#include "core/bridge/titleinbox.h"
#include "tests/unit/testsupport.h"

#include <gtest/gtest.h>

namespace tonebird {
namespace {

// The accepted addresses use http, https (scheme in any case), mms, mmsh, mmst and rtsp with a
// host, optionally with a port, user info or query. Rejected are the engine's own sources, local
// files and paths, schemes with no host, embedded line breaks or controls, a leading space, and
// the empty string.
TEST(RadioAddress, OnlyStationAddressesAreAccepted)
{
    const std::pair<const char *, bool> cases[] = {
        {"http://radio.example/live.mp3", true},
        {"https://ngcdn001.cnr.cn/live/zgzs/index.m3u8", true},
        {"HTTP://radio.example:8000/;stream", true},
        {"mms://live.example/a,b", true},
        {"mmsh://live.example/a", true},
        {"mmst://live.example/a", true},
        {"rtsp://live.example:554/a", true},
        {"http://user:pw@radio.example/a", true},
        {"http://127.0.0.1:8000/live.mp3?x=1&y=2", true},
        // The engine's special sources and local files.
        {"av://lavfi:sine[a];[a]ametadata=mode=print:file=/tmp/x", false},
        {"lavf://concat:/etc/passwd", false},
        {"lavf://http://radio.example/a", false},
        {"ffmpeg://file:/etc/passwd", false},
        {"edl://%2Fetc%2Fpasswd", false},
        {"file:///etc/passwd", false},
        {"/etc/passwd", false},
        {"fd://3", false},
        {"fdclose://3", false},
        {"memory://data", false},
        {"null://", false},
        {"data:audio/mpeg;base64,AAAA", false},
        {"concat:/a|/b", false},
        {"javascript:alert(1)", false},
        // Radio schemes in a form that is not a station's address.
        {"http:/etc/passwd", false},
        {"http://", false},
        {"http:///etc/passwd", false},
        {"mms:relative", false},
        {"", false},
        {"http://radio.example/a\nfile:///etc/passwd", false},
        {"http://radio.example/\x01", false},
        {" http://radio.example/a", false},
    };
    for (const auto &[address, accepted] : cases)
        EXPECT_EQ(isRadioAddress(QString::fromUtf8(address)), accepted) << address;

    // The prefix is 21 characters, so the first address is kMaxAddressLength − 1 long and
    // accepted, while the second is kMaxAddressLength + 21 long and rejected.
    EXPECT_TRUE(isRadioAddress(u"http://radio.example/"_qs + QString(kMaxAddressLength - 22, u'a')));
    EXPECT_FALSE(isRadioAddress(u"http://radio.example/"_qs + QString(kMaxAddressLength, u'a')));
}

// isOurPage(page, root, favorites) needs the root's scheme and port, accepts any case of host, and
// rejects user info and a host that only starts with the root. Under a file root, it rejects paths
// that leave the root by "..", even percent-encoded, and accepts the favorites file only at its
// exact path. An empty root accepts nothing.
TEST(OurPages, OnlyTheSiteAndTheFavoritesPageCommand)
{
    const QString favorites = u"/home/u/.local/share/Tonebird/myradio_2012.htm"_qs;
    struct Case {
        const char *root;
        const char *page;
        bool ours;
    };
    const Case cases[] = {
        {"https://tonebird.example", "https://tonebird.example/mini/v2012/tonebird_2012.html", true},
        {"https://tonebird.example", "https://tonebird.example/", true},
        {"https://tonebird.example", "https://TONEBIRD.example/mini/x.html#frag", true},
        {"https://tonebird.example", "http://tonebird.example/mini/v2012/tonebird_2012.html", false},
        {"https://tonebird.example", "https://tonebird.example:8443/mini/x.html", false},
        {"https://tonebird.example", "https://tonebird.example.evil.test/mini/x.html", false},
        {"https://tonebird.example", "https://evil.test/tonebird.example/x.html", false},
        {"https://tonebird.example", "https://user@tonebird.example/x.html", false},
        {"file:///opt/tonebird/site", "file:///opt/tonebird/site/mini/v2012/tonebird_2012.html", true},
        {"file:///opt/tonebird/site", "file:///opt/tonebird/site2/x.html", false},
        {"file:///opt/tonebird/site", "file:///opt/tonebird/site/../evil/x.html", false},
        {"file:///opt/tonebird/site", "file:///opt/tonebird/site/%2E%2E/evil/x.html", false},
        {"file:///opt/tonebird/site", "file:///tmp/x.html", false},
        {"file:///opt/tonebird/site", "file:///home/u/.local/share/Tonebird/myradio_2012.htm", true},
        {"file:///opt/tonebird/site", "file:///home/u/.local/share/Tonebird/other.htm", false},
        {"file:///opt/tonebird/site", "http://127.0.0.1:8000/x.html", false},
        {"file:///opt/tonebird/site", "", false},
        {"file:///opt/tonebird/site", "about:blank", false},
        {"file:///opt/tonebird/site", "data:text/html,<title>x</title>", false},
        {"", "file:///opt/tonebird/site/x.html", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(isOurPage(QString::fromUtf8(c.page), QString::fromUtf8(c.root), favorites), c.ours)
            << c.page << " under " << c.root;
}

// Pushing the same title 300 times leaves a single entry. Pushing 5000 distinct titles then fills
// the inbox to kCapacity by dropping the oldest entries first.
TEST(TitleInbox, AFloodIsBoundedKeepsTheNewestAndRepeatsWaitOnce)
{
    TitleInbox inbox;
    const PageTitle del{u"VB:test('删除','a','mms://x')"_qs, u"file:///f.htm"_qs};
    for (int i = 0; i < 300; ++i)
        inbox.push(del);
    EXPECT_EQ(inbox.size(), 1u);

    for (std::size_t i = 0; i < 5000; ++i)
        inbox.push({QString::number(i), u"file:///f.htm"_qs});
    EXPECT_EQ(inbox.size(), TitleInbox::kCapacity);

    // The oldest went to make room: what waits is the newest, oldest first.
    for (std::size_t i = 5000 - TitleInbox::kCapacity; i < 5000; ++i)
        EXPECT_EQ(inbox.pop()->title, QString::number(i));
    // Exactly kCapacity pops empty the inbox, so the repeated delete title was also pushed out by
    // the flood.
    EXPECT_TRUE(inbox.empty());
}

} // namespace
} // namespace tonebird
