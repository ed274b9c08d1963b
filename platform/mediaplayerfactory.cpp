/*
 * Creates the program's media player, which is always an MpvPlayer.
 */
#include "platform/mediaplayerfactory.h"

#include "platform/mpvplayer.h"

namespace tonebird {

std::unique_ptr<MediaPlayer> makeMediaPlayer()
{
    return std::make_unique<MpvPlayer>();
}

} // namespace tonebird
