#pragma once

#include "core/services/mediaplayer.h"

#include <QString>

namespace tonebird {

// The status label's text for a player state; short enough for the 49-pixel
// label: "" idle, "连接中", "缓冲 45%", "播放中", "重连中", "已停止", "播放失败".
QString statusText(PlaybackState state, int bufferingPercent);

// The status label's text after a play command whose address is not a radio
// station's: nothing was opened.
QString statusRefused();

// The position label's text: "mm:ss" (minutes unbounded, whole seconds
// truncated), "" when `seconds` is negative (nothing loaded).
QString positionText(double seconds);

} // namespace tonebird
