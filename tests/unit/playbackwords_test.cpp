// The words the panel shows for the player's typed state and position.

#include "core/bridge/playbackfailure.h"
#include "core/bridge/playbackwords.h"
#include "tests/unit/testsupport.h"

#include <gtest/gtest.h>

#include <QTextDocument>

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

// What the engine's log says, read as a cause. The lines are the engine's
// and its network layer's own; the audio output's lines never blame the
// station.
TEST(PlaybackFailure, EngineLinesNameTheirCause)
{
    struct Case {
        const char *module;
        const char *text;
        FailureCause cause;
        const char *detail; // "" : the line itself, cleaned
    };
    const Case cases[] = {
        {"ffmpeg", "tcp: Failed to resolve hostname nosuch.invalid: Name or service not known",
         FailureCause::AddressNotFound, ""},
        {"ffmpeg", "tcp: Failed to resolve hostname radio.example: Temporary failure in name resolution",
         FailureCause::AddressNotFound, ""},
        {"ffmpeg", "tcp: Connection to tcp://127.0.0.1:9 failed: Connection refused", FailureCause::Refused, ""},
        {"ffmpeg", "tcp: Connection to tcp://192.0.2.1:80 failed: Connection timed out", FailureCause::TimedOut,
         ""},
        {"ffmpeg", "http: HTTP error 404 Not Found\n", FailureCause::HttpError, "HTTP 404 Not Found"},
        {"ffmpeg", "http: HTTP error 503 Service Unavailable", FailureCause::HttpError,
         "HTTP 503 Service Unavailable"},
        // The engine's proxy: a refusal is an HTTP error, a server it could
        // not reach keeps its cause.
        {"ffmpeg", "http: HTTP error 403 Forbidden", FailureCause::HttpError, "HTTP 403 Forbidden"},
        {"ffmpeg", "http: HTTP error 502 Failed to resolve hostname nosuch.invalid",
         FailureCause::AddressNotFound, "http: HTTP error 502 Failed to resolve hostname nosuch.invalid"},
        {"ffmpeg", "http: HTTP error 502 Connection refused", FailureCause::Refused,
         "http: HTTP error 502 Connection refused"},
        {"ffmpeg", "http: HTTP error 504 Connection timed out", FailureCause::TimedOut,
         "http: HTTP error 504 Connection timed out"},
        {"ffmpeg", "http: HTTP error 502 Bad Gateway", FailureCause::HttpError, "HTTP 502 Bad Gateway"},
        {"stream", "Failed to open http://a/: Server returned 403 Forbidden (access denied)",
         FailureCause::HttpError, "HTTP 403 Forbidden"},
        {"cplayer", "Failed to recognize file format.", FailureCause::NoAudio, ""},
        // The sound server's refusal is about the output, not the station.
        {"ao/pulse", "Init failed: Connection refused", FailureCause::NoSoundDevice, ""},
        {"ao/alsa", "Playback open error: No such file or directory", FailureCause::NoSoundDevice, ""},
        {"ao", "Failed to initialize audio driver 'alsa'", FailureCause::NoSoundDevice, ""},
        // Lines that name nothing.
        {"ffmpeg", "Opening 'http://a/' for reading", FailureCause::None, ""},
        {"cplayer", "", FailureCause::None, ""},
        {"ao/pulse", "  \n", FailureCause::None, ""},
    };
    for (const Case &c : cases) {
        const QString text = QString::fromUtf8(c.text);
        const FailureReason got = classifyEngineLine(QString::fromLatin1(c.module), text);
        EXPECT_EQ(static_cast<int>(got.cause), static_cast<int>(c.cause)) << c.text;
        if (c.cause != FailureCause::None) {
            EXPECT_EQ(got.detail, *c.detail ? QString::fromUtf8(c.detail) : text.simplified()) << c.text;
        }
    }
}

// The error a load ended with, in the engine's words: named where it says
// why, else Unknown.
TEST(PlaybackFailure, EngineErrorsNameTheirCause)
{
    const std::pair<const char *, FailureCause> cases[] = {
        {"no audio or video data played", FailureCause::NoAudio},
        {"unrecognized file format", FailureCause::NoAudio},
        {"audio output initialization failed", FailureCause::NoSoundDevice},
        {"no audio output", FailureCause::NoSoundDevice},
        {"loading failed", FailureCause::Unknown},
        {"more than 5 addresses in its playlists", FailureCause::Unknown},
        {"", FailureCause::None},
    };
    for (const auto &[error, cause] : cases)
        EXPECT_EQ(static_cast<int>(classifyEngineError(QString::fromLatin1(error)).cause), static_cast<int>(cause))
            << error;
}

// A server writes its own reason phrase and the station's address is the
// page's: what reaches the tooltip is one bounded line, shown as plain text.
TEST(PlaybackFailure, HostileWordsStayPlainAndBounded)
{
    const QString hostile = u"http: HTTP error 404 <img src=x onerror=alert(1)>\r\n\u202Eevil\u0007"_qs +
                            QString(5000, u'a');
    const FailureReason http = classifyEngineLine(u"ffmpeg", hostile);
    EXPECT_EQ(http.cause, FailureCause::HttpError);
    EXPECT_EQ(http.detail, u"HTTP 404"_qs);

    const FailureReason line = classifyEngineLine(u"ffmpeg", u"Connection refused <b>x</b>\n\u202E"_qs +
                                                                 QString(5000, u'b'));
    EXPECT_EQ(line.cause, FailureCause::Refused);
    EXPECT_LE(line.detail.size(), 300);
    EXPECT_FALSE(line.detail.contains(u'\n'));
    EXPECT_FALSE(line.detail.contains(QChar(0x202E)));

    const QString address = u"http://<b>evil</b>/"_qs + QString(3000, u'c');
    const QString tip = statusToolTip(PlaybackState::Failed, line.cause, address, line.detail);
    EXPECT_TRUE(tip.startsWith(u"播放失败：电台拒绝连接\n"_qs)) << qPrintable(tip);
    EXPECT_FALSE(Qt::mightBeRichText(tip));
    EXPECT_LT(tip.size(), 600);
}

// The label's words for each cause fit its 49 pixels (four characters at
// most, but for the one the user must read whole); the tooltip starts with
// our own words and carries the address and the detail.
TEST(PlaybackWords, FailuresSayTheirCause)
{
    struct Case {
        PlaybackState state;
        FailureCause cause;
        const char *detail;
        const char16_t *label;
        const char16_t *heading; // the tooltip's first line; "" for no tooltip
    };
    const Case cases[] = {
        {PlaybackState::Failed, FailureCause::None, "", u"播放失败", u"播放失败"},
        {PlaybackState::Failed, FailureCause::Unknown, "loading failed", u"播放失败", u"播放失败"},
        {PlaybackState::Failed, FailureCause::AddressNotFound, "Failed to resolve hostname x", u"无此地址",
         u"播放失败：找不到电台的地址"},
        {PlaybackState::Failed, FailureCause::Refused, "Connection refused", u"连接被拒", u"播放失败：电台拒绝连接"},
        {PlaybackState::Failed, FailureCause::TimedOut, "no sound within 30 s", u"连接超时",
         u"播放失败：电台没有及时应答"},
        {PlaybackState::Failed, FailureCause::HttpError, "HTTP 404 Not Found", u"错误 404",
         u"播放失败：电台的服务器答复错误 404"},
        {PlaybackState::Failed, FailureCause::HttpError, "Server returned 4XX", u"错误", u"播放失败：电台的服务器答复错误"},
        {PlaybackState::Failed, FailureCause::NoAudio, "no audio or video data played", u"没有音频",
         u"播放失败：电台没有可播放的音频"},
        {PlaybackState::Failed, FailureCause::NoSoundDevice, "no audio output", u"没有声音设备",
         u"播放失败：没有声音设备"},
        {PlaybackState::Playing, FailureCause::NoSoundDevice, "audio output: null", u"没有声音设备",
         u"没有声音设备：电台在播放，但听不到"},
        {PlaybackState::Failed, FailureCause::NoNetwork, "Failed to resolve hostname x", u"没有网络", u"没有网络连接"},
        {PlaybackState::Playing, FailureCause::None, "", u"播放中", u""},
        {PlaybackState::Connecting, FailureCause::None, "", u"连接中", u""},
    };
    const QString address = u"http://radio.example/live"_qs;
    for (const Case &c : cases) {
        const QString detail = QString::fromUtf8(c.detail);
        const QString label = statusText(c.state, 0, c.cause, detail);
        EXPECT_EQ(label, QString::fromUtf16(c.label)) << c.detail;
        if (c.cause != FailureCause::NoSoundDevice) {
            EXPECT_LE(label.size(), 6) << c.detail; // "错误 404", or four characters
        }
        const QString tip = statusToolTip(c.state, c.cause, address, detail);
        if (!*c.heading) {
            EXPECT_TRUE(tip.isEmpty()) << qPrintable(tip);
            continue;
        }
        const QStringList lines = tip.split(u'\n');
        EXPECT_EQ(lines.value(0), QString::fromUtf16(c.heading)) << qPrintable(tip);
        EXPECT_TRUE(lines.contains(u"地址："_qs + address)) << qPrintable(tip);
        if (!detail.isEmpty()) {
            EXPECT_TRUE(lines.contains(u"详情："_qs + detail)) << qPrintable(tip);
        }
    }
}

} // namespace
} // namespace tonebird
