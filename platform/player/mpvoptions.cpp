#include "platform/player/mpvoptions.h"

#include "core/engine/failurenaming.h"

#include <array>

namespace tonebird {

namespace {

// What ffmpeg may open. Network protocols only: never a local file, a
// descriptor, a filter graph or another special source. The web's (and
// what carries it: http needs tcp below it) for everything; MMS only where
// a station's own address is opened (with its redirects); RTP over UDP only
// for an RTSP station, which its demuxer opens itself. So what an HLS
// manifest names (variants, segments, keys) is fetched over the web alone.
constexpr char kWebProtocols[] = "http,https,tls,tcp,crypto,httpproxy";
constexpr char kStationProtocols[] = "mmsh,mmst";
constexpr char kRtspProtocols[] = "udp,rtp";
// A live HLS playlist that comes back unchanged this many times in a row
// (one reload per half segment) has stalled, and ends like a dropped
// stream, to be reconnected. ffmpeg's own limit is 1000: a station whose
// encoder died would show "buffering" for over an hour. Each request goes on
// a connection of its own, so the station proxy judges every one.
constexpr char kDemuxerExtras[] = ",m3u8_hold_counters=10,http_persistent=0";

QByteArray protocolWhitelist(const char *extra)
{
    QByteArray list = kWebProtocols;
    if (*extra)
        list += QByteArray(",") + extra;
    return "protocol_whitelist=[" + list + ']';
}

constexpr std::array<std::array<const char *, 2>, 26> kFixedOptions{{
    {"config", "no"},
    {"load-scripts", "no"},
    // The built-in scripts, which load-scripts does not cover.
    {"load-stats-overlay", "no"},
    {"load-osd-console", "no"},
    {"load-auto-profiles", "no"},
    {"ytdl", "no"},
    {"osc", "no"},
    {"terminal", "no"},
    {"input-terminal", "no"},
    {"input-default-bindings", "no"},
    {"vid", "no"},
    {"sid", "no"},
    {"audio-display", "no"},
    {"force-window", "no"},
    {"audio-fallback-to-null", "yes"},
    {"audio-client-name", "Tonebird"},
    {"idle", "yes"},
    {"keep-open", "no"},
    // Live radio: a few seconds ahead are plenty, and nothing is ever
    // played again from what has played (no seeking back). Some back buffer
    // is needed all the same: the stream's titles are handed on from what
    // the decoder has read, and with none a new title never showed. A
    // quarter MiB reaches from the decoder to what is heard (under a
    // second) also at 1 Mbit/s. The engine lends the unused part of the
    // forward buffer (150 MiB by default) to the back buffer, so the forward
    // one is bounded and nothing is lent: otherwise all that has played is
    // kept, about 2 MiB a minute at 128 kbit/s.
    {"cache", "yes"},
    {"cache-secs", "10"},
    {"demuxer-readahead-secs", "5"},
    {"demuxer-max-bytes", "8MiB"},
    {"demuxer-max-back-bytes", "256KiB"},
    {"demuxer-donate-buffer", "no"},
    // Entries of a playlist that came over the network never open local
    // sources (the default; set so that a changed default cannot open them).
    {"load-unsafe-playlists", "no"},
    // The demuxer may open what a stream refers to (HLS playlists and their
    // segments; "no" refuses every HLS station), within the whitelist.
    {"access-references", "yes"},
}};

} // namespace

QByteArray demuxerOptions(const QString &url)
{
    const bool rtsp = url.startsWith(u"rtsp:", Qt::CaseInsensitive);
    return protocolWhitelist(rtsp ? kRtspProtocols : "") + kDemuxerExtras;
}

QList<EngineOption> engineOptions()
{
    QList<EngineOption> options;
    options.reserve(static_cast<qsizetype>(kFixedOptions.size()) + 3);
    for (const auto &[name, value] : kFixedOptions)
        options.append({name, QByteArray(value)});
    options.append({"network-timeout", QByteArray::number(static_cast<qint64>(kNetworkTimeout.count()))});
    options.append({"stream-lavf-o", protocolWhitelist(kStationProtocols)});
    options.append({"demuxer-lavf-o", demuxerOptions({})});
    return options;
}

} // namespace tonebird
