#pragma once

#include "core/settings/settings.h"

// Every key of the settings file, with what it is until the user sets it.
// The file is an INI file; a key "group/name" is the line "name=" in the
// section "[group]".
namespace tonebird::settings {

// The tray's 歌曲通知: a desktop notification for each new title.
inline const Setting<bool> kSongNotifications{"notifications/songs", false};
// The tray's 音量均衡: the player evens out loudness.
inline const Setting<bool> kEvenLoudness{"player/evenLoudness", false};
// The volume at the last change, in percent (a fifth of the bar: 0, 20 .. 100).
inline const Setting<QString> kVolume{"player/volume", QString()};
// The station last chosen, brought back at the next start.
inline const Setting<QString> kLastStationName{"station/lastName", QString()};
inline const Setting<QString> kLastStationAddress{"station/lastAddress", QString()};
// The tray's 启动时继续播放: the last station plays at start.
inline const Setting<bool> kResumeAtStart{"station/resumeAtStart", false};
// The station directory's servers, instead of the ones its DNS names: base
// addresses separated by blanks, tried in order (set by hand).
inline const Setting<QString> kDirectoryServers{"directory/servers", QString()};
// The directory clicks sent today, so that a station is clicked once a day.
inline const Setting<QStringList> kDirectoryClicks{"directory/clicks", QStringList()};

} // namespace tonebird::settings
