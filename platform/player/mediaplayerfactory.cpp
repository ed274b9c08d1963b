/*
 * Creates the libmpv-backed player and names the libmpv client interface version.
 */
#include "platform/player/mediaplayerfactory.h"

#include "platform/player/mpvplayer.h"

#include <mpv/client.h>

namespace tonebird {

std::unique_ptr<MediaPlayer> makeMediaPlayer()
{
    return std::make_unique<MpvPlayer>();
}

QString mediaEngineVersion()
{
    const unsigned long api = mpv_client_api_version();
    // For example, 0x20001 gives "libmpv 2.1".
    return QStringLiteral("libmpv %1.%2").arg(api >> 16).arg(api & 0xffff);
}

} // namespace tonebird
