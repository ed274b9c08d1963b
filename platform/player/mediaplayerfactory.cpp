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
    // The interface of the libmpv the program was built for (and loads by
    // its soname). Not asked of the library: that would load it, for the
    // log's first line, before the window process starts.
    const unsigned long api = MPV_CLIENT_API_VERSION;
    return QStringLiteral("libmpv %1.%2").arg(api >> 16).arg(api & 0xffff);
}

} // namespace tonebird
