#include "core/bridge/playbackwords.h"

#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace tonebird {

QString statusText(PlaybackState state, int bufferingPercent)
{
    switch (state) {
    case PlaybackState::Idle:
        return {};
    case PlaybackState::Connecting:
        return u"连接中"_s;
    case PlaybackState::Buffering:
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

QString statusRefused()
{
    return u"地址无效"_s;
}

QString positionText(double seconds)
{
    if (std::isnan(seconds) || seconds < 0)
        return {};
    const auto whole = std::isfinite(seconds) ? static_cast<qint64>(seconds) : qint64{0};
    return u"%1:%2"_s.arg(whole / 60, 2, 10, QChar(u'0')).arg(whole % 60, 2, 10, QChar(u'0'));
}

} // namespace tonebird
