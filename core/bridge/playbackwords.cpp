/*
 * Turns a player state, with the failure cause and detail the player reports, into the status
 * label's short text and its tooltip, and turns a position in seconds into "mm:ss". Both texts
 * look a cause up in one table that gives it a short label and a longer heading. The HTTP-error
 * entry holds a %1 that takes the status code read from the start of the detail, or is dropped
 * together with its blank when the detail carries no code.
 */
#include "core/bridge/playbackwords.h"
#include "core/wholetext.h"

#include <QRegularExpression>

#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace tonebird {

namespace {

// A tooltip shows this much of a station's address.
constexpr qsizetype kMaxShownAddress = 200;

// The HTTP status in a detail such as "HTTP 404 Not Found"; "" when none.
QString httpCode(const QString &detail)
{
    // Anchored at the start, so it finds a code only in a detail laid out as "HTTP 404 ..." and
    // never a number elsewhere in the text.
    static const QRegularExpression code(QStringLiteral("^HTTP ([1-5]\\d\\d)\\b"));
    return code.match(detail).captured(1);
}

// The words of a cause: short for the label (four characters, what the
// 49-pixel label holds at its 11-pixel font; the window widens it for the
// longer "没有声音设备"), long for the tooltip.
struct CauseWords {
    FailureCause cause;
    const char16_t *label;
    const char16_t *heading;
};

constexpr CauseWords kCauseWords[] = {
    {FailureCause::Unknown, u"播放失败", u"播放失败"},
    {FailureCause::AddressNotFound, u"无此地址", u"播放失败：找不到电台的地址"},
    {FailureCause::Refused, u"连接被拒", u"播放失败：电台拒绝连接"},
    {FailureCause::TimedOut, u"连接超时", u"播放失败：电台没有及时应答"},
    {FailureCause::HttpError, u"错误 %1", u"播放失败：电台的服务器答复错误 %1"},
    {FailureCause::NoAudio, u"没有音频", u"播放失败：电台没有可播放的音频"},
    {FailureCause::NoSoundDevice, u"没有声音设备", u"播放失败：没有声音设备"},
    {FailureCause::NoNetwork, u"没有网络", u"没有网络连接"},
};

const CauseWords &wordsOf(FailureCause cause)
{
    for (const CauseWords &w : kCauseWords) {
        if (w.cause == cause)
            return w;
    }
    // A cause with no entry, None among them, reads as the Unknown entry.
    return kCauseWords[0];
}

QString withCode(const char16_t *words, const QString &detail)
{
    QString text = QString::fromUtf16(words);
    if (!text.contains(u"%1"))
        return text;
    const QString code = httpCode(detail);
    // With detail "HTTP 404 Not Found" the label "错误 %1" becomes "错误 404"; with a detail holding
    // no code it becomes "错误", because the blank before the placeholder is removed first.
    return code.isEmpty() ? text.replace(u" %1"_s, QString()).replace(u"%1"_s, QString()) : text.arg(code);
}

} // namespace

QString statusText(PlaybackState state, int bufferingPercent, FailureCause cause, const QString &detail)
{
    if (state == PlaybackState::Failed && cause != FailureCause::None)
        return withCode(wordsOf(cause).label, detail);
    if (state == PlaybackState::Playing && cause == FailureCause::NoSoundDevice)
        return u"没有声音设备"_s;
    switch (state) {
    case PlaybackState::Idle:
        return {};
    case PlaybackState::Connecting:
        return u"连接中"_s;
    case PlaybackState::Buffering:
        // Clamped, so a reading of 150 shows "缓冲 100%" and one of -5 shows "缓冲 0%".
        return u"缓冲 %1%"_s.arg(qBound(0, bufferingPercent, 100));
    case PlaybackState::Playing:
        return u"播放中"_s;
    case PlaybackState::Reconnecting:
        return u"重连中"_s;
    case PlaybackState::Stopped:
        return u"已停止"_s;
    case PlaybackState::Failed:
        return u"播放失败"_s;
    }
    return {};
}

QString statusToolTip(PlaybackState state, FailureCause cause, const QString &address, const QString &detail)
{
    QString heading;
    if (state == PlaybackState::Failed)
        heading = withCode(wordsOf(cause == FailureCause::None ? FailureCause::Unknown : cause).heading, detail);
    else if (state == PlaybackState::Playing && cause == FailureCause::NoSoundDevice)
        heading = u"没有声音设备：电台在播放，但听不到"_s;
    else
        return {};
    QStringList lines{heading};
    if (!address.isEmpty())
        lines.append(u"地址：%1"_s.arg(address.size() > kMaxShownAddress ? cutWhole(address, kMaxShownAddress) + u'…'
                                                                       : address));
    if (!detail.isEmpty())
        lines.append(u"详情：%1"_s.arg(detail));
    return lines.join(u'\n');
}

QString statusRefused()
{
    return u"地址无效"_s;
}

QString positionText(double seconds)
{
    if (std::isnan(seconds) || seconds < 0)
        return {};
    // Positive infinity shows "00:00"; 125.7 truncates to 125 and reads "02:05", and 3725 reads
    // "62:05" because minutes are not wrapped into hours.
    const auto whole = std::isfinite(seconds) ? static_cast<qint64>(seconds) : qint64{0};
    return u"%1:%2"_s.arg(whole / 60, 2, 10, QChar(u'0')).arg(whole % 60, 2, 10, QChar(u'0'));
}

} // namespace tonebird
