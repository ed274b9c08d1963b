#pragma once

#include "core/services/mediaplayer.h"

#include <QString>

namespace tonebird {

// The status label's text for a player state; short enough for the 49-pixel
// label: "" idle, "连接中", "缓冲 45%", "播放中", "重连中", "已停止", "播放失败".
// With the cause the player names (MediaPlayer::failureCause()), a failure
// says its cause in four characters or fewer ("连接超时", "错误 404"), and a
// station that plays to no device says "没有声音设备".
QString statusText(PlaybackState state, int bufferingPercent, FailureCause cause = FailureCause::None,
                   const QString &detail = {});

// The status label's tooltip: "" while nothing is wrong. Else its first line
// is ours ("播放失败：找不到地址"; text from outside never comes first, so a
// toolkit that guesses markup from the first line shows plain text), then
// the station's address and the detail in the words it came in.
QString statusToolTip(PlaybackState state, FailureCause cause, const QString &address,
                      const QString &detail);

// The status label's text after a play command whose address is not a radio
// station's: nothing was opened.
QString statusRefused();

// The position label's text: "mm:ss" (minutes unbounded, whole seconds
// truncated), "" when `seconds` is negative (nothing loaded).
QString positionText(double seconds);

} // namespace tonebird
