#include "platform/player/mediaplayerfactory.h"

#include "platform/player/mpvplayer.h"

namespace tonebird {

std::unique_ptr<MediaPlayer> makeMediaPlayer()
{
    return std::make_unique<MpvPlayer>();
}

} // namespace tonebird
