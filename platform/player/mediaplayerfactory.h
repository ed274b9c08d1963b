#pragma once

#include "core/services/mediaplayer.h"

#include <memory>

namespace tonebird {

// The one place that chooses the player's backend. Call it after the
// application object exists.
std::unique_ptr<MediaPlayer> makeMediaPlayer();
// The backend and the version of its library's interface, for the log
// ("libmpv 2.0"); the player logs the engine's own version when it starts
// (tonebird.player, info).
QString mediaEngineVersion();

} // namespace tonebird
