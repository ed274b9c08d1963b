#pragma once

#include "core/services/mediaplayer.h"

#include <memory>

namespace tonebird {

// The one place that chooses the player's backend. Call it after the
// application object exists.
std::unique_ptr<MediaPlayer> makeMediaPlayer();

} // namespace tonebird
