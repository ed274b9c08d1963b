// The link between the player process and its window process, and the
// boxes a page's failures may cost the user.

#include "core/link/message.h"
#include "core/panel/mainstate.h"
#include "core/panel/boxgate.h"
#include "tests/support/fakes.h"

#include <QDataStream>
#include <QIODevice>
#include <QPoint>
#include <QtEndian>

#include <gtest/gtest.h>

#include <limits>
#include <variant>

namespace tonebird {
namespace {

using link::FrameReader;
using link::Kind;
using link::Message;

QByteArray frameOf(const QByteArray &payload)
{
    QByteArray frame(4, Qt::Uninitialized);
    qToBigEndian(static_cast<quint32>(payload.size()), frame.data());
    return frame + payload;
}

QByteArray payloadOf(const std::function<void(QDataStream &)> &write)
{
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    write(out);
    return payload;
}

TEST(Link, MessagesCrossWholeAndInPieces)
{
    const Message title{Kind::Title, {u"VB:test('甲','http://a/')"_qs, u"file:///s/a.html"_qs}, {}};
    const Message state{Kind::State,
                        {u"电台目录"_qs, u"甲"_qs, u"甲 — 歌"_qs, u"播放中"_qs, u"00:07"_qs, u"正在收听"_qs,
                                         u"播放失败：电台拒绝连接\n地址：http://a/\n详情：Connection refused"_qs},
                        {0, 1, 1386}};
    const QByteArray bytes = link::encode(link::hello()) + link::encode(title) + link::encode(state);

    FrameReader reader;
    QList<Message> got;
    for (char c : bytes) { // one byte at a time, as a slow socket may hand them
        reader.feed(QByteArray(1, c));
        Message m;
        while (reader.next(m) == FrameReader::Status::Message)
            got.append(m);
    }
    ASSERT_EQ(got.size(), 3);
    EXPECT_TRUE(link::isHello(got.at(0)));
    EXPECT_EQ(got.at(1), title);
    EXPECT_EQ(got.at(2), state);
}

// What the window draws is what the player's panel holds, the status
// label's tooltip included (why nothing is heard), after the whole trip:
// state to message, frame, message, the window's copy.
TEST(Link, PanelStateReachesTheWindowWithItsTooltips)
{
    tonebird::MainState sent;
    sent.caption = u"电台目录"_qs;
    sent.shoutinging = u"甲"_qs;
    sent.songLine = u"甲 — 歌"_qs;
    sent.zhuangtai = u"错误 404"_qs;
    sent.zhuangtaiTip = u"播放失败：电台的服务器答复错误 404\n地址：http://a/\n详情：HTTP 404 Not Found"_qs;
    sent.bofangshijian = u"00:07"_qs;
    sent.playVisible = true;
    sent.stopVisible = false;
    sent.vomWidth = 1386;

    FrameReader reader;
    reader.feed(link::encode(link::StateMessage::of(sent, u"正在收听\n甲"_qs)));
    Message got;
    ASSERT_EQ(reader.next(got), FrameReader::Status::Message);
    tonebird::MainState drawn;
    drawn.zhuangtaiTip = u"earlier"_qs;
    QString stationTip;
    const std::optional<link::StateMessage> state = link::StateMessage::from(got);
    ASSERT_TRUE(state);
    state->applyTo(drawn, stationTip);
    EXPECT_EQ(drawn.zhuangtai, sent.zhuangtai);
    EXPECT_EQ(drawn.zhuangtaiTip, sent.zhuangtaiTip);
    EXPECT_EQ(drawn.caption, sent.caption);
    EXPECT_EQ(drawn.shoutinging, sent.shoutinging);
    EXPECT_EQ(drawn.songLine, sent.songLine);
    EXPECT_EQ(drawn.bofangshijian, sent.bofangshijian);
    EXPECT_EQ(stationTip, u"正在收听\n甲"_qs);
    EXPECT_TRUE(drawn.playVisible);
    EXPECT_FALSE(drawn.stopVisible);
    EXPECT_EQ(drawn.vomWidth, 1386.0f);

    // The tooltip goes when the failure goes.
    sent.zhuangtai = u"播放中"_qs;
    sent.zhuangtaiTip.clear();
    link::StateMessage::of(sent, {}).applyTo(drawn, stationTip);
    EXPECT_TRUE(drawn.zhuangtaiTip.isEmpty());

    // A peer's overlong tooltip is cut before it is sent, and a bar far too
    // wide is bounded on the way in.
    sent.zhuangtaiTip = QString(link::kMaxText + 100, u'x');
    sent.vomWidth = 1e9f;
    const link::StateMessage big = link::StateMessage::of(sent, {});
    EXPECT_FALSE(link::encode(big).isEmpty());
    link::StateMessage::from(big.message())->applyTo(drawn, stationTip);
    EXPECT_EQ(drawn.zhuangtaiTip.size(), link::kMaxText);
    EXPECT_LE(drawn.vomWidth, 4.0f * drawn.barFull);
}

// The payload of a window's place, values as they come.
QByteArray placed(qint64 x, qint64 y, qint64 width, qint64 height, qint64 shown)
{
    return payloadOf([&](QDataStream &o) {
        o << quint8(Kind::Placed) << quint8(0) << quint8(5) << x << y << width << height << shown;
    });
}

TEST(Link, RefusesWhatHasNotTheShapeOfItsKind)
{
    struct Case {
        const char *label;
        QByteArray payload;
    };
    const QString big(link::kMaxText + 1, u'x');
    const Case cases[] = {
        {"empty payload", {}},
        {"unknown kind", payloadOf([](QDataStream &o) { o << quint8(99) << quint8(0) << quint8(0); })},
        {"too few texts", payloadOf([](QDataStream &o) { o << quint8(Kind::Title) << quint8(1) << quint8(0) << u"t"_qs; })},
        {"numbers for a kind with none",
         payloadOf([](QDataStream &o) { o << quint8(Kind::Show) << quint8(0) << quint8(1) << qint64(1); })},
        {"text cut short",
         payloadOf([](QDataStream &o) { o << quint8(Kind::Navigate) << quint8(1) << quint8(0) << quint32(40) << quint16(0x41); })},
        {"text claims 2 GiB", payloadOf([](QDataStream &o) { o << quint8(Kind::Navigate) << quint8(1) << quint8(0) << quint32(0x7ffffffe); })},
        {"odd text length", payloadOf([](QDataStream &o) { o << quint8(Kind::Navigate) << quint8(1) << quint8(0) << quint32(3) << quint8(1) << quint16(2); })},
        {"text over the bound", payloadOf([&](QDataStream &o) { o << quint8(Kind::Navigate) << quint8(1) << quint8(0) << big; })},
        {"bytes after the message",
         payloadOf([](QDataStream &o) { o << quint8(Kind::Raise) << quint8(0) << quint8(0) << quint8(7); })},
        {"number cut short", payloadOf([](QDataStream &o) { o << quint8(Kind::Press) << quint8(0) << quint8(1) << quint16(1); })},
        {"press of no control", payloadOf([](QDataStream &o) { o << quint8(Kind::Press) << quint8(0) << quint8(1) << qint64(kControlCount); })},
        {"press of a negative control", payloadOf([](QDataStream &o) { o << quint8(Kind::Press) << quint8(0) << quint8(1) << qint64(-1); })},
        {"background press of no button",
         payloadOf([](QDataStream &o) { o << quint8(Kind::Background) << quint8(0) << quint8(3) << qint64(3) << qint64(0) << qint64(0); })},
        // The window's frame: a size of nothing, negative or beyond any
        // screen, a flag that is no flag, a corner without a size.
        {"window of no width", placed(366, 142, 0, 550, 1)},
        {"window of negative height", placed(366, 142, 500, -550, 1)},
        {"window wider than any screen", placed(0, 0, qint64(1) << 40, 550, 1)},
        {"window one past the side bound", placed(0, 0, 500, link::kMaxWindowSide + 1, 1)},
        {"window of the lowest number", placed(0, 0, std::numeric_limits<qint64>::min(), 550, 1)},
        {"shown neither yes nor no", placed(366, 142, 500, 550, 2)},
        {"shown negative", placed(366, 142, 500, 550, -1)},
        {"a corner without a size",
         payloadOf([](QDataStream &o) { o << quint8(Kind::Placed) << quint8(0) << quint8(2) << qint64(366) << qint64(142); })},
        {"geometry cut short",
         payloadOf([](QDataStream &o) { o << quint8(Kind::Placed) << quint8(0) << quint8(5) << qint64(366) << qint64(142) << qint64(500); })},
    };
    for (const Case &c : cases) {
        FrameReader reader;
        reader.feed(frameOf(c.payload) + link::encode({Kind::Raise, {}, {}}));
        Message m;
        QString why;
        EXPECT_EQ(reader.next(m, &why), FrameReader::Status::Refused) << c.label;
        EXPECT_FALSE(why.isEmpty()) << c.label;
        // The next frame is read as if nothing had happened.
        ASSERT_EQ(reader.next(m), FrameReader::Status::Message) << c.label;
        EXPECT_EQ(m.kind, Kind::Raise) << c.label;
    }
    // Nothing is sent that the other end would refuse.
    EXPECT_TRUE(link::encode({Kind::Navigate, {big}, {}}).isEmpty());
    EXPECT_TRUE(link::encode({Kind::Title, {u"only one"_qs}, {}}).isEmpty());
}

TEST(Link, AnOversizedFrameBreaksTheLinkForGood)
{
    FrameReader reader;
    QByteArray head(4, Qt::Uninitialized);
    qToBigEndian(static_cast<quint32>(link::kMaxFrame + 1), head.data());
    reader.feed(head);
    Message m;
    EXPECT_EQ(reader.next(m), FrameReader::Status::Broken);
    reader.feed(link::encode({Kind::Raise, {}, {}}));
    EXPECT_EQ(reader.next(m), FrameReader::Status::Broken);
}

TEST(Link, HelloIsOursOnlyInOurVersion)
{
    EXPECT_TRUE(link::isHello(link::hello()));
    EXPECT_FALSE(link::isHello({Kind::Hello, {u"tonebird-link"_qs}, {link::kVersion + 1}}));
    EXPECT_FALSE(link::isHello({Kind::Hello, {u"other"_qs}, {link::kVersion}}));
}

// Every kind crosses as itself: one encode, one decode, the same fields
// after the trip. Out-of-range values are bounded on the way in.
TEST(Link, EachTypedMessageCrossesAsItself)
{
    link::StateMessage state;
    state.caption = u"电台目录"_qs;
    state.name = u"甲"_qs;
    state.status = u"播放中"_qs;
    state.position = u"00:07"_qs;
    state.stationToolTip = u"正在收听"_qs;
    state.statusToolTip = u"详情"_qs;
    state.playShown = false;
    state.stopShown = true;
    state.volumeWidth = 1386;
    const QList<Message> toWindow = {
        state.message(),
        link::NavigateMessage{u"file:///s/a.html"_qs}.message(),
        link::PageVisibleMessage{true}.message(),
        link::ShowMessage{}.message(),
        link::HideMessage{true}.message(),
        link::TrayHostMessage{false}.message(),
        link::RaiseMessage{}.message(),
        link::AddDoneMessage{true}.message(),
        link::UnloadMessage{}.message(),
        link::AllowFolderMessage{u"/usr/share/tonebird/site"_qs}.message(),
        link::TaskbarMessage{true}.message(),
        link::PreloadMessage{u"file:///s/mini/v2012/tonebird_2012.html"_qs}.message(),
    };
    const QList<Message> toPlayer = {
        link::PressMessage{Control::Site}.message(),
        link::TitleMessage{u"VB:test('甲','http://a/')"_qs, u"file:///s/a.html"_qs}.message(),
        link::BackgroundMessage{2, QPoint(-40, 900)}.message(),
        link::AddStationMessage{u"甲"_qs, u"mms://a/"_qs}.message(),
        link::ModalMessage{true}.message(),
        link::PlacedMessage{QRect(366, 142, 500, 550), true}.message(),
        link::PlacedMessage{QRect(-20, 900, 500, 550), false}.message(),
        link::WindowIdMessage{0x3a00007}.message(),
        link::ClosedMessage{}.message(),
    };
    const auto trip = [](const Message &m) {
        FrameReader reader;
        reader.feed(link::encode(m));
        Message got;
        EXPECT_EQ(reader.next(got), FrameReader::Status::Message) << int(m.kind);
        return got;
    };
    for (const Message &m : toWindow) {
        const std::optional<link::ToWindow> typed = link::decodeToWindow(trip(m));
        ASSERT_TRUE(typed) << int(m.kind);
        EXPECT_EQ(std::visit([](const auto &t) { return t.message(); }, *typed), m);
        EXPECT_FALSE(link::sentByWindow(m.kind));
        EXPECT_FALSE(link::decodeToPlayer(m)) << int(m.kind);
    }
    for (const Message &m : toPlayer) {
        const std::optional<link::ToPlayer> typed = link::decodeToPlayer(trip(m));
        ASSERT_TRUE(typed) << int(m.kind);
        EXPECT_EQ(std::visit([](const auto &t) { return t.message(); }, *typed), m);
        EXPECT_TRUE(link::sentByWindow(m.kind));
        EXPECT_FALSE(link::decodeToWindow(m)) << int(m.kind);
    }

    // Far-off coordinates and a bar far too wide are bounded.
    const std::optional<link::PlacedMessage> placed =
        link::PlacedMessage::from({Kind::Placed, {}, {qint64(1) << 40, -(qint64(1) << 40), 500, 550, 1}});
    ASSERT_TRUE(placed);
    EXPECT_EQ(placed->frame.topLeft(), QPoint(link::kMaxCoordinate, -link::kMaxCoordinate));
    state.volumeWidth = qint64(1) << 40;
    EXPECT_LE(link::StateMessage::from(state.message())->volumeWidth, 4 * MainState{}.barFull);
}

// A clock the test moves by hand.
struct TestClock {
    qint64 now = 1000;
    BoxGate::Clock clock()
    {
        return [this] { return now; };
    }
};

// A page that floods failing deletes: the user answers one box, the same
// failure asked for while it is open or just after is counted into it.
TEST(BoxGate, RepeatedFailuresFoldIntoTheAnswerGiven)
{
    FakeDesktop desktop;
    TestClock time;
    BoxGate gate(desktop, time.clock());
    const QString why = u"没有找到要删除的电台。"_qs;
    desktop.whileOpen = [&] {
        for (int i = 0; i < 50; ++i)
            EXPECT_EQ(gate.messageBox(why, u"删除失败"_qs, BoxStyle::Warning), kAnswerOk);
    };
    gate.messageBox(why, u"删除失败"_qs, BoxStyle::Warning);
    for (int i = 0; i < 50; ++i) // the titles that waited for the box
        gate.messageBox(why, u"删除失败"_qs, BoxStyle::Warning);
    EXPECT_EQ(desktop.boxes.size(), 1);
    EXPECT_EQ(gate.folded(), 100);

    // Another failure, or a question, is always asked.
    gate.messageBox(u"其他"_qs, u"删除失败"_qs, BoxStyle::Warning);
    desktop.answers = {kAnswerCancel};
    EXPECT_EQ(gate.messageBox(u"确定？"_qs, u"收藏电台"_qs, BoxStyle::OkCancel), kAnswerCancel);
    EXPECT_EQ(desktop.boxes.size(), 3);

    // Once the moment has passed, the same failure is a box of its own again.
    gate.messageBox(why, u"删除失败"_qs, BoxStyle::Warning);
    EXPECT_EQ(desktop.boxes.size(), 4);
    time.now += BoxGate::kFoldMs - 1;
    gate.messageBox(why, u"删除失败"_qs, BoxStyle::Warning);
    EXPECT_EQ(desktop.boxes.size(), 4);
    time.now += BoxGate::kFoldMs;
    gate.messageBox(why, u"删除失败"_qs, BoxStyle::Warning);
    EXPECT_EQ(desktop.boxes.size(), 5);
}

// A box asked for while another is open never opens inside it: a question
// is answered no, anything else waits for the open box to close (a few of
// them; more are dropped).
TEST(BoxGate, NoBoxOpensInsideAnother)
{
    FakeDesktop desktop;
    TestClock time;
    BoxGate gate(desktop, time.clock());
    desktop.whileOpen = [&] {
        EXPECT_TRUE(gate.showing());
        EXPECT_EQ(gate.messageBox(u"确定要收藏吗？"_qs, u"收藏电台"_qs, BoxStyle::OkCancel), kAnswerCancel);
        EXPECT_EQ(gate.messageBox(u"换一个地址？"_qs, u"电台"_qs, BoxStyle::YesNo), kAnswerNo);
        for (int i = 0; i < 20; ++i)
            EXPECT_EQ(gate.messageBox(u"添加成功 %1"_qs.arg(i % 10), u"添加"_qs, BoxStyle::Information), kAnswerOk);
    };
    gate.messageBox(u"录音失败"_qs, u"录音"_qs, BoxStyle::Warning);
    EXPECT_EQ(desktop.boxes.size(), 1);
    EXPECT_FALSE(gate.showing());
    EXPECT_EQ(gate.waiting(), BoxGate::kMaxWaiting);

    // The open box's own message again, of any kind but a question, is
    // folded into it.
    FakeDesktop other;
    BoxGate second(other, time.clock());
    other.whileOpen = [&] {
        for (int i = 0; i < 30; ++i)
            second.messageBox(u"已成功添加至'我的收藏'！"_qs, u"添加成功"_qs, BoxStyle::Information);
    };
    second.messageBox(u"已成功添加至'我的收藏'！"_qs, u"添加成功"_qs, BoxStyle::Information);
    EXPECT_EQ(other.boxes.size(), 1);
    EXPECT_EQ(second.waiting(), 0u);
    EXPECT_EQ(second.folded(), 30);
}

// The window's title link opens the maker's site in a browser at most once
// in a while, however often a window asks; the tray's items each time.
TEST(BoxGate, TheSiteOpensAtMostOnceInAWhile)
{
    FakeDesktop desktop;
    TestClock time;
    BoxGate gate(desktop, time.clock());
    for (int i = 0; i < 20; ++i)
        gate.openSiteFromWindow();
    EXPECT_EQ(desktop.siteOpened, 1);
    EXPECT_EQ(gate.sitesHeldBack(), 19);
    time.now += BoxGate::kSiteGapMs;
    gate.openSiteFromWindow();
    EXPECT_EQ(desktop.siteOpened, 2);
    gate.openSite();
    EXPECT_EQ(desktop.siteOpened, 3);
}

} // namespace
} // namespace tonebird
