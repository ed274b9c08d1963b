// The words the panel shows for the player's typed state and position.

#include "core/bridge/playbackwords.h"
#include "tests/unit/testsupport.h"

#include <gtest/gtest.h>

#include <limits>

namespace tonebird {
namespace {

struct StatusCase {
    PlaybackState state;
    int percent;
    const char16_t *text;
};

TEST(PlaybackWords, StatusTextFitsEveryState)
{
    const StatusCase cases[] = {
        {PlaybackState::Idle, 0, u""},
        {PlaybackState::Connecting, 0, u"连接中"},
        {PlaybackState::Buffering, 45, u"缓冲 45%"},
        {PlaybackState::Buffering, 140, u"缓冲 100%"}, // clamped
        {PlaybackState::Buffering, -3, u"缓冲 0%"},
        {PlaybackState::Playing, 45, u"播放中"}, // the percent only counts while buffering
        {PlaybackState::Reconnecting, 0, u"重连中"},
        {PlaybackState::Stopped, 0, u"已停止"},
        {PlaybackState::Failed, 0, u"播放失败"},
    };
    for (const StatusCase &c : cases)
        EXPECT_EQ(statusText(c.state, c.percent), QString::fromUtf16(c.text)) << c.percent;
}

TEST(PlaybackWords, PositionIsMinutesAndSeconds)
{
    const std::pair<double, const char *> cases[] = {
        {0.0, "00:00"},
        {59.99, "00:59"}, // fractions are cut, not rounded
        {60.0, "01:00"},
        {4503.7, "75:03"}, // minutes go past an hour
        {6000.0, "100:00"},
        {-1.0, ""}, // nothing loaded
        {std::numeric_limits<double>::quiet_NaN(), ""},
        {std::numeric_limits<double>::infinity(), "00:00"},
    };
    for (const auto &[seconds, text] : cases)
        EXPECT_EQ(positionText(seconds), QString::fromLatin1(text)) << seconds;
}

} // namespace
} // namespace tonebird
