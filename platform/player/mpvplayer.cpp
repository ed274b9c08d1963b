#include "platform/player/mpvplayer.h"

#include "core/bridge/nowplaying.h"
#include "core/bridge/playbackfailure.h"
#include "core/bridge/radioaddress.h"
#include "core/logging.h"
#include "core/version.h"
#include "platform/player/recordingpipe.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QStringDecoder>
#include <QMetaObject>
#include <QTimer>
#include <QUrl>

#include <arpa/inet.h>
#include <mpv/client.h>

#include <array>
#include <atomic>
#include <clocale>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>

using namespace Qt::Literals::StringLiterals;

namespace tonebird {

namespace {

// How long the engine waits for a server's data (its network-timeout).
constexpr std::chrono::seconds kNetworkTimeout{10};

// The engine's name of its output that only pretends to play.
constexpr char kNullOutput[] = "null";

// The audio outputs named in TONEBIRD_AUDIO_OUTPUT (the engine's names,
// comma-separated: "pulse", "alsa", "null" for silence on purpose); ""
// when it names none or is malformed.
QByteArray chosenAudioOutputs()
{
    const QByteArray chosen = qgetenv("TONEBIRD_AUDIO_OUTPUT").trimmed();
    if (chosen.isEmpty() || chosen.size() > 64)
        return {};
    for (const char c : chosen) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ',' || c == '-' || c == '_'))
            return {};
    }
    return chosen;
}

// The audio outputs, chosen once when the player is made: those named in
// TONEBIRD_AUDIO_OUTPUT, else pipewire and pulse only where their server's
// socket is there (one that is not would be tried and fail, with an error in
// the log, on every play), alsa for bare systems, and null so that playback
// also runs (silently, and said so) where there is no sound device at all.
QByteArray audioOutputs()
{
    if (const QByteArray chosen = chosenAudioOutputs(); !chosen.isEmpty())
        return chosen;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const auto there = [&](const char *variable, const char *socket) {
        return !qEnvironmentVariableIsEmpty(variable) ||
               (!runtime.isEmpty() && QFileInfo::exists(runtime + u'/' + QLatin1StringView(socket)));
    };
    QByteArray outputs;
    if (there("PIPEWIRE_REMOTE", "pipewire-0"))
        outputs += "pipewire,";
    if (there("PULSE_SERVER", "pulse/native"))
        outputs += "pulse,";
    return outputs + "alsa,null";
}
constexpr int kDefaultVolume = 50;

// Pauses before the attempts to reconnect a live stream that dropped; after
// the last one the station counts as failed. An attempt that plays again
// starts the sequence over.
constexpr std::array<int, 8> kReconnectDelaysMs{1000, 2000, 4000, 8000, 16000, 30000, 30000, 30000};

// A seekable file (one with a known length) that ends this close to its
// duration has finished. Anything else that ends after it played is a live
// stream that dropped; for those, mpv's duration is only what it has cached.
constexpr double kFinishedMargin = 2.0;

// What one load may cost: the addresses opened (the station's own and what
// its playlists list, each counted once it is opened), and how deep
// playlists may sit inside playlists. More, and the station has failed: a
// playlist that names itself, or lists a hundred thousand dead addresses,
// would keep the player busy for ever.
constexpr int kMaxOpenedPerLoad = 5;
constexpr int kMaxPlaylistDepth = 2;

// A station that gives no sound this long after it was opened has failed,
// however it keeps the connection alive (one byte a second passes every
// network timeout).
constexpr std::chrono::milliseconds kTuneInLimit{30000};

// The hook the engine calls before it opens any address of a load.
constexpr std::uint64_t kLoadHook = 1;

enum PropertyId : std::uint64_t {
    PropPausedForCache = 1,
    PropBufferingState,
    PropTimePos,
    PropDuration,
    PropSeekable,
    PropPartiallySeekable,
    PropMetadata,
    PropCurrentOutput,
};

struct Observed {
    PropertyId id;
    const char *name;
    mpv_format format;
};

constexpr std::array<Observed, 8> kObserved{{
    {PropPausedForCache, "paused-for-cache", MPV_FORMAT_FLAG},
    {PropBufferingState, "cache-buffering-state", MPV_FORMAT_INT64},
    {PropTimePos, "time-pos", MPV_FORMAT_DOUBLE},
    {PropDuration, "duration", MPV_FORMAT_DOUBLE},
    {PropSeekable, "seekable", MPV_FORMAT_FLAG},
    {PropPartiallySeekable, "partially-seekable", MPV_FORMAT_FLAG},
    {PropMetadata, "metadata", MPV_FORMAT_NODE},
    {PropCurrentOutput, "current-ao", MPV_FORMAT_STRING},
}};

// A now-playing title longer than this is cut: stations are outside input.
constexpr qsizetype kMaxTitleLength = 256;

// `raw` as strict UTF-8; false when it is not.
bool decodeUtf8(const QByteArray &raw, QString &text)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    text = utf8.decode(raw);
    return !utf8.hasError();
}

// The length of `raw` without a UTF-8 sequence cut short at its end (a lead
// byte followed by fewer continuation bytes than it announces); raw.size()
// when its end is whole.
qsizetype withoutCutSequence(const QByteArray &raw)
{
    qsizetype lead = raw.size();
    int continuation = 0;
    while (lead > 0 && continuation < 3 && (static_cast<unsigned char>(raw.at(lead - 1)) & 0xC0) == 0x80) {
        --lead;
        ++continuation;
    }
    if (lead == 0)
        return raw.size();
    const auto first = static_cast<unsigned char>(raw.at(lead - 1));
    const int length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
    return length > 1 && continuation + 1 < length ? lead - 1 : raw.size();
}

} // namespace

// The stream's title as text. Stations send UTF-8 or, older Chinese ones,
// GB18030; the engine passes the bytes on as they came. A station that cuts
// its title to a byte count may cut inside the last character: that title
// is still UTF-8, without the broken character.
QString decodeStreamTitle(const QByteArray &raw)
{
    QString text;
    if (!decodeUtf8(raw, text)) {
        const qsizetype whole = withoutCutSequence(raw);
        if (whole == raw.size() || !decodeUtf8(raw.left(whole), text)) {
            QStringDecoder gb("GB18030"); // through ICU: not one of Qt's built-in encodings
            text = gb.decode(raw);
        }
    }
    // Invisible format characters (direction overrides and isolates, zero
    // widths) would let a title show as other text than it is.
    text = withoutFormatCharacters(text);
    // Control characters become blanks; the text is cut at a whole character.
    QString clean;
    clean.reserve(qMin(text.size(), kMaxTitleLength));
    for (qsizetype i = 0; i < text.size() && clean.size() < kMaxTitleLength; ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            if (clean.size() + 2 > kMaxTitleLength)
                break;
            clean.append(c);
            clean.append(text.at(++i));
            continue;
        }
        if (c.isSurrogate())
            continue;
        clean.append(c.category() == QChar::Other_Control ? QChar(u' ') : c);
    }
    return clean.simplified();
}

namespace {

// The "icy-title" entry of the engine's metadata map, "" when there is none.
QString streamTitleOf(const mpv_node &metadata)
{
    if (metadata.format != MPV_FORMAT_NODE_MAP)
        return {};
    const mpv_node_list *map = metadata.u.list;
    for (int i = 0; i < map->num; ++i) {
        if (qstricmp(map->keys[i], "icy-title") == 0 && map->values[i].format == MPV_FORMAT_STRING)
            return decodeStreamTitle(QByteArray(map->values[i].u.string));
    }
    return {};
}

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
// encoder died would show "buffering" for over an hour.
constexpr char kDemuxerExtras[] = ",m3u8_hold_counters=10";

QByteArray protocolWhitelist(const char *extra)
{
    QByteArray list = kWebProtocols;
    if (*extra)
        list += QByteArray(",") + extra;
    return "protocol_whitelist=[" + list + ']';
}

// The demuxer's options for a load of `url`.
QByteArray demuxerOptions(const QString &url)
{
    const bool rtsp = url.startsWith(u"rtsp:", Qt::CaseInsensitive);
    return protocolWhitelist(rtsp ? kRtspProtocols : "") + kDemuxerExtras;
}

const QByteArray kStreamOptions = protocolWhitelist(kStationProtocols);
const QByteArray kDemuxerOptions = demuxerOptions({});

// Options set before the core starts. The core never reads the user's mpv
// configuration, runs no scripts and opens no window or terminal.

const std::array<std::array<const char *, 2>, 29> kOptions{{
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
    // Live radio: a few seconds ahead are plenty, and the back buffer of a
    // station that plays all day must not grow. The engine lends the unused
    // part of the forward buffer (150 MiB by default) to the back buffer, so
    // both are bounded and nothing is lent: otherwise all that has played is
    // kept, about 2 MiB a minute at 128 kbit/s.
    {"cache", "yes"},
    {"cache-secs", "10"},
    {"demuxer-readahead-secs", "5"},
    {"demuxer-max-bytes", "8MiB"},
    {"demuxer-max-back-bytes", "1MiB"},
    {"demuxer-donate-buffer", "no"},
    {"network-timeout", "10"}, // kNetworkTimeout
    {"stream-lavf-o", kStreamOptions.constData()},
    {"demuxer-lavf-o", kDemuxerOptions.constData()},
    // Entries of a playlist that came over the network never open local
    // sources (the default; set so that a changed default cannot open them).
    {"load-unsafe-playlists", "no"},
    // The demuxer may open what a stream refers to (HLS playlists and their
    // segments; "no" refuses every HLS station), within the whitelist above.
    {"access-references", "yes"},
}};

// A host name or literal address that leads into this machine or its local
// network: loopback, private, link-local and unique-local addresses, in any
// form the resolver takes ("127.1", "0x7f000001", "::ffff:10.0.0.1"), and
// names that are not on the internet (localhost, one-label names, .local).
bool isLocalHost(const QString &host)
{
    const QString name = host.toLower();
    QHostAddress address;
    in_addr v4 {};
    if (name.contains(u':')) {
        if (!address.setAddress(name))
            return true; // no address we can read: not to be trusted either
        bool mapped = false;
        const quint32 inner = address.toIPv4Address(&mapped);
        if (mapped)
            address.setAddress(inner);
    } else if (::inet_aton(name.toLatin1().constData(), &v4) != 0) {
        address.setAddress(ntohl(v4.s_addr));
    } else {
        return name.isEmpty() || !name.contains(u'.') || name == u"localhost" ||
               name.endsWith(u".localhost") || name.endsWith(u".local") || name.endsWith(u".lan") ||
               name.endsWith(u".internal") || name.endsWith(u".home.arpa");
    }
    static const std::array<std::pair<const char *, int>, 11> kLocalNets{{
        {"0.0.0.0", 8},
        {"10.0.0.0", 8},
        {"100.64.0.0", 10},
        {"127.0.0.0", 8},
        {"169.254.0.0", 16},
        {"172.16.0.0", 12},
        {"192.168.0.0", 16},
        {"::", 128},
        {"::1", 128},
        {"fc00::", 7},
        {"fe80::", 10},
    }};
    for (const auto &[net, bits] : kLocalNets) {
        if (address.isInSubnet(QHostAddress(QLatin1StringView(net)), bits))
            return true;
    }
    return false;
}

} // namespace

bool mayFollowReference(const QString &station, const QString &reference)
{
    if (!isRadioAddress(reference))
        return false;
    const QUrl target(reference);
    const QString scheme = target.scheme().toLower();
    if (scheme != u"http" && scheme != u"https")
        return false;
    // A station out on the internet does not send the player into this
    // machine or the local network.
    return isLocalHost(QUrl(station).host()) || !isLocalHost(target.host());
}

struct MpvPlayer::Impl {
    enum class Phase { Never, Active, Stopped, Failed };

    explicit Impl(MpvPlayer *owner) : q(owner) {}

    MpvPlayer *q;
    mpv_handle *mpv = nullptr;
    std::atomic<bool> drainQueued{false};

    QString url;
    int volume = kDefaultVolume;
    Phase phase = Phase::Never;

    // The current load. Every load and every stop starts a new generation;
    // the loadfile reply carries it, and events of playlist entries that do
    // not belong to the current load are dropped.
    std::uint64_t generation = 0;
    QString loadedUrl;
    // The address and what its playlists expanded to, each with its depth
    // (0: the station's own address, 1: an entry of its playlist, ...).
    std::map<std::int64_t, int> entries;
    std::set<std::int64_t> pending; // of those, the ones that have not ended
    int opened = 0;                 // entries the engine was let open
    std::int64_t activeEntry = 0;   // the entry being opened or played, 0: none
    bool loaded = false;            // activeEntry was opened
    bool played = false;            // activeEntry is producing sound

    // Reconnecting a live stream that dropped.
    bool everPlayed = false; // this station played since play()
    bool reconnecting = false;
    int attempts = 0;
    QTimer reconnectTimer;

    // The bound on tuning in: armed by every load, disarmed by its first sound.
    QTimer tuneInTimer;
    // The same bound on a station that played and then waits for data that
    // trickles in too slowly to play (armed while it buffers).
    QTimer stallTimer;

    // The audio output. A real one that was open and is replaced by the
    // null output (the sound server went away) means nothing is heard any
    // more: the station is reopened as though it had dropped.
    bool realOutputSeen = false;

    // Why the current load failed, in the engine's words, for the log.
    QString failure;
    // The same, named, for the user: the last cause its log named, else
    // what its end named (the engine hands its log over after its other
    // events, so the log may name it after the load has failed).
    FailureReason reason;
    bool reasonFromLog = false;
    // How long the load had run when it failed.
    QElapsedTimer loadClock;
    qint64 failedAfterMs = 0;
    // The output in use ("" while none is open), what the engine said when
    // a real one could not be opened, and whether silence was asked for.
    QString currentOutput;
    QString outputDetail;
    bool silenceChosen = false;

    // Last values of the observed properties.
    bool pausedForCache = false;
    int bufferingState = 0;
    double timePos = -1;
    double lastTimePos = -1; // last valid time-pos of this load
    double duration = -1;
    // Seekable by its own means ("partially" means only within the cache).
    // Like duration, kept after the file ends, until the next load.
    bool seekable = false;
    bool partiallySeekable = false;

    // What the stream says is on now (ICY StreamTitle), until the next load.
    QString nowPlaying;

    // A copy of the stream is being written, through our own writer.
    bool recording = false;
    std::unique_ptr<RecordingPipe> recordingPipe;

    // What changed() last announced.
    PlaybackState shownState = PlaybackState::Idle;
    int shownPercent = -1;
    qint64 shownSeconds = -1;
    QString shownNowPlaying;
    FailureCause shownCause = FailureCause::None;

    static void wakeup(void *context);
    void drainEvents();
    void handleEvent(const mpv_event &event);
    void handleCommandReply(const mpv_event &event);
    void handleEndFile(const mpv_event_end_file &endFile);
    void handlePropertyChange(std::uint64_t id, const mpv_event_property &property);
    void checkEntryBeforeOpening();
    void outputChanged(const QString &output);
    void outputLost();
    QString engineString(const char *name) const;

    void startLoad();
    void forgetLoad();
    // Ends what the engine is doing now and makes its events stale; `wait`
    // waits until the engine took the order (inside a hook, before it goes
    // on to open anything).
    void stopEngine(bool wait = false);
    // Stops everything, reconnecting included, and shows `next`.
    void halt(Phase next);
    void loadFailed(const QString &why = {});
    // Names the cause of a failure from the engine's words unless its log
    // named one already.
    void nameFailure(const QString &error);
    // The reason as the user is told it.
    FailureReason shownReason() const;
    void engineLine(const mpv_event_log_message &message);
    void scheduleReconnect();
    void notify();
};

// Called on any mpv thread: only queue a drain on the UI thread, once until
// that drain has started.
void MpvPlayer::Impl::wakeup(void *context)
{
    auto *self = static_cast<Impl *>(context);
    if (self->drainQueued.exchange(true))
        return;
    QMetaObject::invokeMethod(self->q, [self] { self->drainEvents(); }, Qt::QueuedConnection);
}

void MpvPlayer::Impl::drainEvents()
{
    drainQueued.store(false);
    while (mpv) {
        const mpv_event *event = mpv_wait_event(mpv, 0);
        if (event->event_id == MPV_EVENT_NONE)
            break;
        if (event->event_id == MPV_EVENT_SHUTDOWN) {
            // The core went away on its own; the player cannot play any more.
            mpv_set_wakeup_callback(mpv, nullptr, nullptr);
            mpv_destroy(mpv);
            mpv = nullptr;
            qCWarning(lcPlayer) << "the media engine shut down";
            reconnectTimer.stop();
            tuneInTimer.stop();
            reconnecting = false;
            forgetLoad();
            if (phase == Phase::Active)
                phase = Phase::Failed;
            break;
        }
        handleEvent(*event);
    }
    notify();
}

void MpvPlayer::Impl::handleEvent(const mpv_event &event)
{
    switch (event.event_id) {
    case MPV_EVENT_COMMAND_REPLY:
        handleCommandReply(event);
        break;
    case MPV_EVENT_START_FILE: {
        const auto *start = static_cast<const mpv_event_start_file *>(event.data);
        if (entries.count(start->playlist_entry_id) == 0)
            break;
        activeEntry = start->playlist_entry_id;
        loaded = false;
        played = false;
        break;
    }
    case MPV_EVENT_FILE_LOADED:
        if (activeEntry != 0)
            loaded = true;
        break;
    case MPV_EVENT_PLAYBACK_RESTART:
        if (activeEntry != 0 && loaded) {
            stallTimer.stop();
            // Sound that goes nowhere is no sound: a load that starts on the
            // silent output after a real one was lost has not played.
            if (realOutputSeen && engineString("current-ao") == QLatin1StringView(kNullOutput)) {
                outputLost();
                break;
            }
            played = true;
            everPlayed = true;
            reconnecting = false;
            attempts = 0;
            tuneInTimer.stop();
        }
        break;
    case MPV_EVENT_HOOK: {
        const auto *hook = static_cast<const mpv_event_hook *>(event.data);
        if (event.reply_userdata == kLoadHook)
            checkEntryBeforeOpening();
        // The engine waits for this whatever was decided.
        mpv_hook_continue(mpv, hook->id);
        break;
    }
    case MPV_EVENT_LOG_MESSAGE: {
        const auto *message = static_cast<const mpv_event_log_message *>(event.data);
        qCDebug(lcPlayer, "[%s] %s", message->prefix, QByteArray(message->text).trimmed().constData());
        engineLine(*message);
        // The stream's copy could not be written: it ends here, what was
        // written stays.
        if (recording && message->log_level <= MPV_LOG_LEVEL_ERROR
            && qstrcmp(message->prefix, "recorder") == 0) {
            recording = false;
            mpv_set_property_string(mpv, "stream-record", "");
            recordingPipe.reset();
            QMetaObject::invokeMethod(q, [player = q] { emit player->recordingFailed(); }, Qt::QueuedConnection);
        }
        break;
    }
    case MPV_EVENT_END_FILE:
        handleEndFile(*static_cast<const mpv_event_end_file *>(event.data));
        break;
    case MPV_EVENT_PROPERTY_CHANGE:
        handlePropertyChange(event.reply_userdata, *static_cast<const mpv_event_property *>(event.data));
        break;
    default:
        break;
    }
}

void MpvPlayer::Impl::handleCommandReply(const mpv_event &event)
{
    // Only loadfile commands carry a generation; other commands use 0.
    if (event.reply_userdata == 0 || event.reply_userdata != generation || phase != Phase::Active)
        return;
    if (event.error < 0) {
        loadFailed(QString::fromUtf8(mpv_error_string(event.error)));
        return;
    }
    const mpv_node &result = static_cast<const mpv_event_command *>(event.data)->result;
    if (result.format != MPV_FORMAT_NODE_MAP)
        return;
    const mpv_node_list *map = result.u.list;
    for (int i = 0; i < map->num; ++i) {
        if (std::strcmp(map->keys[i], "playlist_entry_id") == 0 && map->values[i].format == MPV_FORMAT_INT64) {
            entries.emplace(map->values[i].u.int64, 0);
            pending.insert(map->values[i].u.int64);
        }
    }
}

void MpvPlayer::Impl::handleEndFile(const mpv_event_end_file &endFile)
{
    const std::int64_t id = endFile.playlist_entry_id;
    if (entries.count(id) == 0)
        return;
    pending.erase(id);
    const bool hadPlayed = id == activeEntry && played;
    if (id == activeEntry) {
        activeEntry = 0;
        loaded = false;
        played = false;
    }

    switch (endFile.reason) {
    case MPV_END_FILE_REASON_REDIRECT: {
        // A playlist (.m3u, .pls): its entries follow and belong to this
        // load, one level deeper. Only the first few can ever be opened, but
        // all are known: the engine asks about each before opening it, and
        // one we did not know would not be checked.
        const int depth = entries[id] + 1;
        for (int i = 0; i < endFile.playlist_insert_num_entries; ++i) {
            entries.emplace(endFile.playlist_insert_id + i, depth);
            pending.insert(endFile.playlist_insert_id + i);
        }
        if (!pending.empty())
            return;
        break;
    }
    case MPV_END_FILE_REASON_ERROR:
        failure = QString::fromUtf8(mpv_error_string(endFile.error));
        nameFailure(failure);
        if (!pending.empty())
            return;
        break;
    case MPV_END_FILE_REASON_EOF:
        // mpv goes on with the next entry of the playlist, if there is one.
        if (!pending.empty())
            return;
        break;
    default:
        // Stopped or replaced: we asked for that ourselves.
        return;
    }

    const bool finished = hadPlayed && endFile.reason == MPV_END_FILE_REASON_EOF && seekable &&
                          !partiallySeekable && duration > 0 && lastTimePos >= duration - kFinishedMargin;
    forgetLoad();
    if (finished) {
        reconnecting = false;
        phase = Phase::Stopped;
    } else if (everPlayed) {
        qCInfo(lcPlayer).noquote() << "station" << loadedUrl << "ended:"
                                   << (failure.isEmpty() ? QStringLiteral("end of stream") : failure);
        scheduleReconnect();
    } else {
        loadFailed();
    }
}

// Called while the engine waits, after it announced the entry it is about
// to open and before it opens anything.
void MpvPlayer::Impl::checkEntryBeforeOpening()
{
    const auto entry = entries.find(activeEntry);
    if (activeEntry == 0 || entry == entries.end() || phase != Phase::Active)
        return;
    ++opened;
    QString refusal;
    if (opened > kMaxOpenedPerLoad) {
        refusal = QStringLiteral("more than %1 addresses in its playlists").arg(kMaxOpenedPerLoad);
    } else if (entry->second > kMaxPlaylistDepth) {
        refusal = QStringLiteral("playlists nested more than %1 deep").arg(kMaxPlaylistDepth);
    } else if (entry->second > 0) {
        char *name = mpv_get_property_string(mpv, "stream-open-filename");
        const QString address = name ? QString::fromUtf8(name) : QString();
        mpv_free(name);
        if (!mayFollowReference(loadedUrl, address))
            refusal = QStringLiteral("its playlist refers to %1").arg(address.left(kMaxAddressLength));
    }
    if (refusal.isEmpty())
        return;
    stopEngine(true);
    loadFailed(refusal);
}

void MpvPlayer::Impl::outputChanged(const QString &output)
{
    currentOutput = output;
    if (output.isEmpty())
        return; // closed between two loads
    if (output != QLatin1StringView(kNullOutput)) {
        realOutputSeen = true;
        return;
    }
    if (realOutputSeen && phase == Phase::Active && activeEntry != 0)
        outputLost();
}

// The engine fell back to its silent output: the sound server went away
// while we played. Like a dropped stream: reopened until a real output
// takes it again, and failed after the last attempt.
void MpvPlayer::Impl::outputLost()
{
    qCInfo(lcPlayer) << "the audio output was lost; reopening the station";
    const bool wasPlaying = everPlayed;
    stopEngine();
    if (wasPlaying)
        scheduleReconnect();
    else
        loadFailed(QStringLiteral("no audio output"));
}

void MpvPlayer::Impl::handlePropertyChange(std::uint64_t id, const mpv_event_property &property)
{
    const bool none = property.format == MPV_FORMAT_NONE || property.data == nullptr;
    switch (id) {
    case PropPausedForCache:
        pausedForCache = !none && *static_cast<const int *>(property.data) != 0;
        if (!pausedForCache || !played)
            stallTimer.stop();
        else if (!stallTimer.isActive())
            stallTimer.start(tuneInTimer.interval());
        break;
    case PropBufferingState:
        bufferingState = none ? 0 : static_cast<int>(*static_cast<const std::int64_t *>(property.data));
        break;
    case PropTimePos:
        timePos = none ? -1 : *static_cast<const double *>(property.data);
        if (timePos >= 0)
            lastTimePos = timePos;
        break;
    case PropDuration:
        if (!none)
            duration = *static_cast<const double *>(property.data);
        break;
    case PropSeekable:
        if (!none)
            seekable = *static_cast<const int *>(property.data) != 0;
        break;
    case PropPartiallySeekable:
        if (!none)
            partiallySeekable = *static_cast<const int *>(property.data) != 0;
        break;
    case PropMetadata:
        if (activeEntry != 0)
            nowPlaying = none ? QString() : streamTitleOf(*static_cast<const mpv_node *>(property.data));
        break;
    case PropCurrentOutput:
        outputChanged(none ? QString() : QString::fromUtf8(*static_cast<char *const *>(property.data)));
        break;
    default:
        break;
    }
}

QString MpvPlayer::Impl::engineString(const char *name) const
{
    char *value = mpv ? mpv_get_property_string(mpv, name) : nullptr;
    const QString text = value ? QString::fromUtf8(value) : QString();
    mpv_free(value);
    return text;
}

void MpvPlayer::Impl::startLoad()
{
    forgetLoad();
    ++generation;
    phase = Phase::Active;
    loadedUrl = url;
    pausedForCache = false;
    bufferingState = 0;
    timePos = -1;
    lastTimePos = -1;
    duration = -1;
    seekable = false;
    partiallySeekable = false;
    nowPlaying.clear();
    failure.clear();
    reason = {};
    reasonFromLog = false;
    outputDetail.clear();
    loadClock.start();
    failedAfterMs = 0;
    tuneInTimer.start();
    mpv_set_property_string(mpv, "demuxer-lavf-o", demuxerOptions(url).constData());
    const QByteArray address = url.toUtf8();
    const char *command[] = {"loadfile", address.constData(), "replace", nullptr};
    if (const int error = mpv_command_async(mpv, generation, command); error < 0)
        loadFailed(QString::fromUtf8(mpv_error_string(error)));
}

// Makes every event of the current load stale.
void MpvPlayer::Impl::forgetLoad()
{
    entries.clear();
    pending.clear();
    opened = 0;
    activeEntry = 0;
    loaded = false;
    played = false;
}

void MpvPlayer::Impl::stopEngine(bool wait)
{
    tuneInTimer.stop();
    stallTimer.stop();
    forgetLoad();
    ++generation;
    if (!mpv)
        return;
    const char *command[] = {"stop", nullptr};
    if (wait)
        mpv_command(mpv, command);
    else
        mpv_command_async(mpv, 0, command);
}

void MpvPlayer::Impl::halt(Phase next)
{
    reconnectTimer.stop();
    reconnecting = false;
    attempts = 0;
    everPlayed = false;
    nowPlaying.clear();
    phase = next;
    stopEngine();
}

void MpvPlayer::Impl::loadFailed(const QString &why)
{
    tuneInTimer.stop();
    stallTimer.stop();
    forgetLoad();
    if (!why.isEmpty())
        failure = why;
    nameFailure(failure);
    failedAfterMs = loadClock.isValid() ? loadClock.elapsed() : 0;
    qCInfo(lcPlayer).noquote() << "station" << loadedUrl << "failed:"
                               << (failure.isEmpty() ? QStringLiteral("nothing playable") : failure);
    if (reconnecting) {
        scheduleReconnect();
        return;
    }
    phase = Phase::Failed;
}

void MpvPlayer::Impl::nameFailure(const QString &error)
{
    if (reason.cause != FailureCause::None)
        return;
    reason = classifyEngineError(error);
    if (reason.cause == FailureCause::NoSoundDevice && !outputDetail.isEmpty())
        reason.detail = outputDetail;
}

// A server that sends nothing is read until the engine's network timeout,
// and then no format is found in nothing: that is a timeout, not a stream
// without audio.
FailureReason MpvPlayer::Impl::shownReason() const
{
    const bool waitedOut = std::chrono::milliseconds(failedAfterMs) >= kNetworkTimeout - std::chrono::seconds(1);
    if (reason.cause == FailureCause::NoAudio && waitedOut && reason.detail.contains(u"recognize", Qt::CaseInsensitive))
        return {FailureCause::TimedOut,
                QStringLiteral("no data within %1 s (%2)").arg(kNetworkTimeout.count()).arg(reason.detail)};
    return reason;
}

// A line of the engine's log while a load runs or just failed: what names a
// cause is kept for the load's failure, over what its end said. The audio
// output's lines are about the sound device, and kept apart: the engine may
// still play to its null output.
void MpvPlayer::Impl::engineLine(const mpv_event_log_message &message)
{
    if ((phase != Phase::Active && phase != Phase::Failed) || message.log_level > MPV_LOG_LEVEL_WARN)
        return;
    const FailureReason named =
        classifyEngineLine(QString::fromUtf8(message.prefix), QString::fromUtf8(message.text));
    if (named.cause == FailureCause::NoSoundDevice) {
        outputDetail = named.detail;
    } else if (named.cause != FailureCause::None && (phase == Phase::Active || !reasonFromLog)) {
        reason = named;
        reasonFromLog = true;
    }
}

void MpvPlayer::Impl::scheduleReconnect()
{
    if (attempts >= static_cast<int>(kReconnectDelaysMs.size())) {
        reconnecting = false;
        attempts = 0;
        nameFailure(failure.isEmpty() ? QStringLiteral("the stream ended") : failure);
        phase = Phase::Failed;
        return;
    }
    reconnecting = true;
    phase = Phase::Active;
    reconnectTimer.start(kReconnectDelaysMs[static_cast<std::size_t>(attempts)]);
    ++attempts;
}

void MpvPlayer::Impl::notify()
{
    const PlaybackState state = q->state();
    const int percent = state == PlaybackState::Buffering ? q->bufferingPercent() : -1;
    const double position = q->position();
    const qint64 seconds = position >= 0 ? static_cast<qint64>(position) : -1;
    const FailureCause cause = q->failureCause();
    if (state == shownState && percent == shownPercent && seconds == shownSeconds &&
        nowPlaying == shownNowPlaying && cause == shownCause)
        return;
    shownCause = cause;
    shownState = state;
    shownPercent = percent;
    shownSeconds = seconds;
    shownNowPlaying = nowPlaying;
    emit q->changed();
}

MpvPlayer::MpvPlayer(QObject *parent) : MediaPlayer(parent), d(std::make_unique<Impl>(this))
{
    d->reconnectTimer.setSingleShot(true);
    connect(&d->reconnectTimer, &QTimer::timeout, this, [this] {
        if (d->mpv && d->phase == Impl::Phase::Active && d->reconnecting) {
            d->startLoad();
            d->notify();
        }
    });
    d->tuneInTimer.setSingleShot(true);
    d->tuneInTimer.setInterval(kTuneInLimit);
    connect(&d->tuneInTimer, &QTimer::timeout, this, [this] {
        if (d->phase != Impl::Phase::Active || d->played)
            return;
        d->stopEngine();
        const QString why = QStringLiteral("no sound within %1 s").arg(d->tuneInTimer.interval() / 1000.0);
        // However far it got: no sound in time.
        d->reason = {FailureCause::TimedOut, why};
        d->reasonFromLog = true; // what the log says after this is of a load given up
        d->loadFailed(why);
        d->notify();
    });
    d->stallTimer.setSingleShot(true);
    connect(&d->stallTimer, &QTimer::timeout, this, [this] {
        if (d->phase != Impl::Phase::Active || !d->played || !d->pausedForCache)
            return;
        // Like a drop: reconnected, and failed after the last attempt.
        qCInfo(lcPlayer).noquote() << "station" << d->loadedUrl << "stalled: buffering for"
                                   << d->stallTimer.interval() / 1000.0 << "s";
        d->stopEngine();
        d->scheduleReconnect();
        d->notify();
    });

    // libmpv refuses to start under a locale with another decimal separator.
    std::setlocale(LC_NUMERIC, "C");
    d->mpv = mpv_create();
    if (!d->mpv)
        return;
    for (const auto &[name, value] : kOptions)
        mpv_set_option_string(d->mpv, name, value); // an option this build lacks is no reason to stop
    const QByteArray outputs = audioOutputs();
    d->silenceChosen = outputs == kNullOutput;
    mpv_set_option_string(d->mpv, "ao", outputs.constData());
    mpv_set_option_string(d->mpv, "user-agent", userAgent().constData());
    mpv_set_option_string(d->mpv, "volume", QByteArray::number(d->volume).constData());
    if (mpv_initialize(d->mpv) < 0) {
        mpv_destroy(d->mpv);
        d->mpv = nullptr;
        return;
    }
    for (const Observed &observed : kObserved)
        mpv_observe_property(d->mpv, observed.id, observed.name, observed.format);
    // Every address of a load passes checkEntryBeforeOpening() first.
    mpv_hook_add(d->mpv, kLoadHook, "on_load", 0);
    // Warnings and errors: a recording that cannot be written is told by
    // an error, why a station fails by either ("HTTP error 404 Not Found"
    // is a warning).
    mpv_request_log_messages(d->mpv, "warn");
    mpv_set_wakeup_callback(d->mpv, &Impl::wakeup, d.get());
}

MpvPlayer::~MpvPlayer()
{
    if (!d->mpv)
        return;
    // After this returns no wakeup is running or will run.
    mpv_set_wakeup_callback(d->mpv, nullptr, nullptr);
    // Aborts a pending network open; does not wait for servers.
    mpv_terminate_destroy(d->mpv);
    d->mpv = nullptr;
}

void MpvPlayer::setURL(const QString &url) { d->url = url; }

QString MpvPlayer::URL() const { return d->url; }

void MpvPlayer::play()
{
    if (d->url.isEmpty())
        return;
    if (!d->mpv || !isRadioAddress(d->url)) {
        // Nothing but a radio station's address is ever handed to the engine.
        qCInfo(lcPlayer).noquote() << "refused to play" << d->url.left(kMaxAddressLength);
        d->halt(Impl::Phase::Failed);
        d->reason = {FailureCause::Unknown, d->mpv ? QStringLiteral("not a radio station's address")
                                                    : QStringLiteral("the media engine is not running")};
        d->reasonFromLog = true;
        d->notify();
        return;
    }
    // Already opening or playing this address: nothing to do.
    if (d->phase == Impl::Phase::Active && !d->reconnecting && d->loadedUrl == d->url)
        return;
    d->reconnectTimer.stop();
    d->reconnecting = false;
    d->attempts = 0;
    d->everPlayed = false;
    d->startLoad();
    d->notify();
}

void MpvPlayer::stop()
{
    if (d->phase == Impl::Phase::Never)
        return;
    d->halt(Impl::Phase::Stopped);
    d->notify();
}

PlaybackState MpvPlayer::state() const
{
    switch (d->phase) {
    case Impl::Phase::Never:
        return PlaybackState::Idle;
    case Impl::Phase::Stopped:
        return PlaybackState::Stopped;
    case Impl::Phase::Failed:
        return PlaybackState::Failed;
    case Impl::Phase::Active:
        break;
    }
    if (d->loaded && d->pausedForCache)
        return PlaybackState::Buffering;
    if (d->played)
        return PlaybackState::Playing;
    if (d->reconnecting)
        return PlaybackState::Reconnecting;
    return PlaybackState::Connecting;
}

FailureCause MpvPlayer::failureCause() const
{
    if (d->phase == Impl::Phase::Failed) {
        const FailureCause cause = d->shownReason().cause;
        return cause == FailureCause::None ? FailureCause::Unknown : cause;
    }
    if (state() == PlaybackState::Playing && d->currentOutput == QLatin1StringView(kNullOutput) &&
        !d->silenceChosen)
        return FailureCause::NoSoundDevice;
    return FailureCause::None;
}

QString MpvPlayer::failureDetail() const
{
    switch (failureCause()) {
    case FailureCause::None:
        return {};
    case FailureCause::NoSoundDevice:
        if (d->phase != Impl::Phase::Failed)
            return d->outputDetail.isEmpty() ? QStringLiteral("audio output: null") : d->outputDetail;
        break;
    default:
        break;
    }
    return d->shownReason().detail;
}

int MpvPlayer::bufferingPercent() const
{
    return qBound(0, d->bufferingState, 100);
}

double MpvPlayer::position() const
{
    if (d->phase != Impl::Phase::Active || !d->loaded || d->timePos < 0)
        return -1;
    return d->timePos;
}

QString MpvPlayer::nowPlaying() const
{
    return d->nowPlaying;
}

void MpvPlayer::setVolume(int volume)
{
    d->volume = qBound(0, volume, 100);
    if (!d->mpv)
        return;
    double value = d->volume;
    mpv_set_property_async(d->mpv, 0, "volume", MPV_FORMAT_DOUBLE, &value);
}

int MpvPlayer::volume() const { return d->volume; }

QString MpvPlayer::engineProperty(const char *name) const
{
    if (!d->mpv)
        return {};
    char *value = mpv_get_property_string(d->mpv, name);
    if (!value)
        return {};
    QString text = QString::fromUtf8(value);
    mpv_free(value);
    return text;
}

bool MpvPlayer::setEngineOption(const char *name, const char *value)
{
    return d->mpv && mpv_set_property_string(d->mpv, name, value) >= 0;
}

QString MpvPlayer::audioCodec() const
{
    return state() == PlaybackState::Playing || state() == PlaybackState::Buffering
        ? engineProperty("audio-codec-name") : QString();
}

bool MpvPlayer::startRecording(const QString &path)
{
    if (!d->mpv || path.isEmpty())
        return false;
    // The engine writes into our pipe, packet by packet; we write the file
    // (see RecordingPipe): a crash loses no more than a moment.
    QString why;
    std::unique_ptr<RecordingPipe> pipe = RecordingPipe::create(path, &why);
    if (!pipe) {
        qCWarning(lcPlayer).noquote() << "cannot record into" << path << why;
        return false;
    }
    // Queued: the pipe that tells it is ended by it.
    connect(pipe.get(), &RecordingPipe::failed, this, [this, told = pipe.get()] {
        if (!d->recording || d->recordingPipe.get() != told)
            return;
        stopRecording();
        emit recordingFailed();
    }, Qt::QueuedConnection);
    if (mpv_set_property_string(d->mpv, "stream-record", QFile::encodeName(pipe->enginePath()).constData()) < 0)
        return false;
    d->recordingPipe = std::move(pipe);
    d->recording = true;
    return true;
}

void MpvPlayer::stopRecording()
{
    if (!d->mpv || !d->recording)
        return;
    d->recording = false;
    // Closing the copy writes what its container needs at the end; then our
    // writer passes the rest on and syncs the file.
    mpv_set_property_string(d->mpv, "stream-record", "");
    d->recordingPipe.reset();
}

void MpvPlayer::setEvenLoudness(bool on)
{
    if (!d->mpv)
        return;
    // The filter chain changes in place: the stream stays open.
    mpv_set_property_string(d->mpv, "af", on ? "lavfi=[dynaudnorm=f=250:g=15]" : "");
}

void MpvPlayer::setTuneInLimit(std::chrono::milliseconds limit)
{
    d->tuneInTimer.setInterval(limit);
}

} // namespace tonebird
