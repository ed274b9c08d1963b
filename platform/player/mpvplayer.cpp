#include "platform/player/mpvplayer.h"

#include "core/bridge/addresspolicy.h"
#include "core/bridge/nowplaying.h"
#include "core/bridge/playbackfailure.h"
#include "core/bridge/radioaddress.h"
#include "core/engine/failurenaming.h"
#include "core/engine/loadbudget.h"
#include "core/engine/reconnectladder.h"
#include "core/engine/streamtitle.h"
#include "core/logging.h"
#include "core/version.h"
#include "platform/player/audiooutput.h"
#include "platform/player/mpvoptions.h"
#include "platform/player/recordingpipe.h"
#include "platform/player/stationproxy.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QStringDecoder>
#include <QMetaObject>
#include <QTimer>
#include <QUrl>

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

constexpr int kDefaultVolume = 50;
constexpr int kMaxVolume = 100;
constexpr int kFullBuffer = 100; // percent

// A seekable file (one with a known length) that ends this close to its
// duration has finished. Anything else that ends after it played is a live
// stream that dropped; for those, mpv's duration is only what it has cached.
constexpr double kFinishedMargin = 2.0;

// A station that gives no sound this long after it was opened has failed,
// however it keeps the connection alive (one byte a second passes every
// network timeout).
constexpr std::chrono::milliseconds kTuneInLimit{30000};

// A timer's interval in seconds, for the log and a failure's detail.
double inSeconds(const QTimer &timer)
{
    return std::chrono::duration<double>(timer.intervalAsDuration()).count();
}

// The hook the engine calls before it opens any address of a load.
constexpr std::uint64_t kLoadHook = 1;

// The filter that evens out the loudness of stations, in real time.
constexpr char kEvenLoudnessFilter[] = "lavfi=[dynaudnorm=f=250:g=15]";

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

} // namespace

struct MpvPlayer::Impl {
    enum class Phase { Never, Active, Stopped, Failed };

    explicit Impl(MpvPlayer *owner, const QByteArray &outputs) : q(owner), output(outputs) {}

    MpvPlayer *q;
    // Every http and https request of the engine goes through it.
    StationProxy proxy;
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
    LoadBudget budget;              // what the engine was let open
    std::int64_t activeEntry = 0;   // the entry being opened or played, 0: none
    bool loaded = false;            // activeEntry was opened
    bool played = false;            // activeEntry is producing sound

    // Plays are handed to the engine on the next turn of the event loop: a
    // play asked for while another still waits there replaces it, so a
    // flood of plays costs the engine one load a turn and its event queue
    // cannot overflow.
    bool handoverWaits = false;  // the current load is not yet with the engine
    bool handoverQueued = false; // a handover is queued on the event loop
    // The engine was given a load since its last stop: a stop has something
    // to end. (Stops of nothing would fill its event queue as well.)
    bool engineHolds = false;

    // Reconnecting a live stream that dropped.
    bool everPlayed = false; // this station played since play()
    bool reconnecting = false;
    ReconnectLadder ladder;
    QTimer reconnectTimer;
    QElapsedTimer steadyClock; // the ladder's time

    // The bound on tuning in: armed by every load, disarmed by its first sound.
    QTimer tuneInTimer;
    // The same bound on a station that played and then waits for data that
    // trickles in too slowly to play (armed while it buffers).
    QTimer stallTimer;

    AudioOutputWatch output;

    // Why the current load failed, in the engine's words, for the log.
    QString failure;
    // The same, named for the user.
    FailureNaming naming;
    // How long the load had run when it failed.
    QElapsedTimer loadClock;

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
    void outputLost();
    void recorderLine(const mpv_event_log_message &message);
    QString engineString(const char *name) const;
    std::chrono::milliseconds now() const { return std::chrono::milliseconds(steadyClock.elapsed()); }

    // A new load of `url`: everything of the last one is forgotten and the
    // player shows it connecting; the engine is not told yet.
    void prepareLoad();
    // Gives the prepared load to the engine.
    void handOver();
    // Hands the prepared load over on the next turn of the event loop.
    void queueHandOver();
    void startLoad();
    void forgetLoad();
    // Ends what the engine is doing now and makes its events stale; `wait`
    // waits until the engine took the order (inside a hook, before it goes
    // on to open anything).
    void stopEngine(bool wait = false);
    // Stops everything, reconnecting included, and shows `next`.
    void halt(Phase next);
    void loadFailed(const QString &why = {});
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
            handoverWaits = false;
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
        qCDebug(lcPlayer) << "engine: opening entry" << start->playlist_entry_id;
        activeEntry = start->playlist_entry_id;
        loaded = false;
        played = false;
        break;
    }
    case MPV_EVENT_FILE_LOADED:
        if (activeEntry != 0) {
            loaded = true;
            qCDebug(lcPlayer) << "engine: stream opened";
        }
        break;
    case MPV_EVENT_PLAYBACK_RESTART:
        if (activeEntry != 0 && loaded) {
            qCDebug(lcPlayer) << "engine: playing";
            stallTimer.stop();
            // Sound that goes nowhere is no sound: a load that starts on the
            // silent output after a real one was lost has not played.
            if (output.lostOn(engineString("current-ao"))) {
                outputLost();
                break;
            }
            played = true;
            everPlayed = true;
            reconnecting = false;
            ladder.played();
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
        qCDebug(lcPlayer, "engine [%s] %s", message->prefix, QByteArray(message->text).trimmed().constData());
        engineLine(*message);
        recorderLine(*message);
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
        naming.ended(failure);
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
    QString refusal = budget.open(entry->second);
    if (refusal.isEmpty() && entry->second > 0) {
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

// The stream's copy could not be written: it ends here, what was written
// stays.
void MpvPlayer::Impl::recorderLine(const mpv_event_log_message &message)
{
    if (!recording || message.log_level > MPV_LOG_LEVEL_ERROR || qstrcmp(message.prefix, "recorder") != 0)
        return;
    recording = false;
    mpv_set_property_string(mpv, "stream-record", "");
    recordingPipe.reset();
    QMetaObject::invokeMethod(q, [player = q] { emit player->recordingFailed(); }, Qt::QueuedConnection);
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
        qCDebug(lcPlayer).noquote() << "engine: audio output" << (none ? QStringLiteral("closed")
                                                                       : QString::fromUtf8(*static_cast<char *const *>(property.data)));
        if (output.changed(none ? QString() : QString::fromUtf8(*static_cast<char *const *>(property.data))) &&
            phase == Phase::Active && activeEntry != 0)
            outputLost();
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

void MpvPlayer::Impl::prepareLoad()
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
    naming.clear();
    loadClock.start();
    tuneInTimer.start();
}

void MpvPlayer::Impl::handOver()
{
    handoverWaits = false;
    if (!mpv || phase != Phase::Active)
        return;
    mpv_set_property_string(mpv, "demuxer-lavf-o", demuxerOptions(loadedUrl).constData());
    proxy.setStation(loadedUrl);
    const QByteArray address = loadedUrl.toUtf8();
    const char *command[] = {"loadfile", address.constData(), "replace", nullptr};
    qCDebug(lcPlayer).noquote() << "engine: load" << loadedUrl.left(kMaxAddressLength);
    int error = mpv_command_async(mpv, generation, command);
    if (error == MPV_ERROR_EVENT_QUEUE_FULL) {
        // Its events were not read in time: read them, and ask once more.
        const std::uint64_t asked = generation;
        drainEvents();
        if (!mpv || phase != Phase::Active || generation != asked)
            return;
        error = mpv_command_async(mpv, generation, command);
    }
    if (error < 0) {
        loadFailed(QString::fromUtf8(mpv_error_string(error)));
        return;
    }
    engineHolds = true;
}

void MpvPlayer::Impl::queueHandOver()
{
    handoverWaits = true;
    if (handoverQueued)
        return;
    handoverQueued = true;
    QMetaObject::invokeMethod(
        q,
        [this] {
            handoverQueued = false;
            if (!handoverWaits)
                return;
            handOver();
            notify();
        },
        Qt::QueuedConnection);
}

void MpvPlayer::Impl::startLoad()
{
    prepareLoad();
    handOver();
}

// Makes every event of the current load stale.
void MpvPlayer::Impl::forgetLoad()
{
    entries.clear();
    pending.clear();
    budget.reset();
    activeEntry = 0;
    loaded = false;
    played = false;
}

void MpvPlayer::Impl::stopEngine(bool wait)
{
    tuneInTimer.stop();
    stallTimer.stop();
    handoverWaits = false;
    forgetLoad();
    ++generation;
    if (!mpv || !engineHolds)
        return;
    engineHolds = false;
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
    ladder.reset();
    everPlayed = false;
    nowPlaying.clear();
    phase = next;
    stopEngine();
}

void MpvPlayer::Impl::loadFailed(const QString &why)
{
    tuneInTimer.stop();
    stallTimer.stop();
    handoverWaits = false;
    forgetLoad();
    if (!why.isEmpty())
        failure = why;
    naming.ended(failure);
    naming.failedAfter(std::chrono::milliseconds(loadClock.isValid() ? loadClock.elapsed() : 0));
    qCInfo(lcPlayer).noquote() << "station" << loadedUrl << "failed:"
                               << (failure.isEmpty() ? QStringLiteral("nothing playable") : failure);
    if (reconnecting) {
        scheduleReconnect();
        return;
    }
    phase = Phase::Failed;
}

// A line of the engine's log while a load runs or just failed.
void MpvPlayer::Impl::engineLine(const mpv_event_log_message &message)
{
    if ((phase != Phase::Active && phase != Phase::Failed) || message.log_level > MPV_LOG_LEVEL_WARN)
        return;
    naming.engineLine(QString::fromUtf8(message.prefix), QString::fromUtf8(message.text), phase == Phase::Active);
}

void MpvPlayer::Impl::scheduleReconnect()
{
    const std::optional<std::chrono::milliseconds> pause = ladder.next(now());
    if (!pause) {
        qCInfo(lcPlayer).noquote() << "station" << loadedUrl << "failed: no reconnect left";
        reconnecting = false;
        naming.ended(failure.isEmpty() ? QStringLiteral("the stream ended") : failure);
        phase = Phase::Failed;
        return;
    }
    reconnecting = true;
    phase = Phase::Active;
    reconnectTimer.start(*pause);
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

MpvPlayer::MpvPlayer(QObject *parent) : MediaPlayer(parent)
{
    const QByteArray outputs = chooseAudioOutputs();
    d = std::make_unique<Impl>(this, outputs);
    d->ladder.setSteps(ReconnectSteps::fromEnvironment());
    d->steadyClock.start();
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
        const QString why = QStringLiteral("no sound within %1 s").arg(inSeconds(d->tuneInTimer));
        // However far it got: no sound in time.
        d->naming.decide({FailureCause::TimedOut, why});
        d->loadFailed(why);
        d->notify();
    });
    d->stallTimer.setSingleShot(true);
    connect(&d->stallTimer, &QTimer::timeout, this, [this] {
        if (d->phase != Impl::Phase::Active || !d->played || !d->pausedForCache)
            return;
        // Like a drop: reconnected, and failed once the reconnects are used up.
        d->failure = QStringLiteral("stalled: buffering for %1 s").arg(inSeconds(d->stallTimer));
        qCInfo(lcPlayer).noquote() << "station" << d->loadedUrl << d->failure;
        d->stopEngine();
        d->scheduleReconnect();
        d->notify();
    });

    // libmpv refuses to start under a locale with another decimal separator.
    std::setlocale(LC_NUMERIC, "C");
    // The network layer would go around the proxy for the hosts this names.
    qunsetenv("no_proxy");
    // Without its proxy the engine would reach every host: it does not run.
    if (d->proxy.address().isEmpty())
        return;
    d->mpv = mpv_create();
    if (!d->mpv) {
        qCWarning(lcPlayer) << "the media engine could not be made (mpv_create): nothing will play";
        return;
    }
    for (const EngineOption &option : engineOptions())
        mpv_set_option_string(d->mpv, option.name, option.value.constData()); // an option this build lacks is no reason to stop
    mpv_set_option_string(d->mpv, "ao", outputs.constData());
    mpv_set_option_string(d->mpv, "user-agent", userAgent().constData());
    mpv_set_option_string(d->mpv, "http-proxy", d->proxy.address().constData());
    mpv_set_option_string(d->mpv, "volume", QByteArray::number(d->volume).constData());
    if (const int error = mpv_initialize(d->mpv); error < 0) {
        qCWarning(lcPlayer) << "the media engine could not start:" << mpv_error_string(error)
                            << "- nothing will play";
        mpv_destroy(d->mpv);
        d->mpv = nullptr;
        return;
    }
    if (char *version = mpv_get_property_string(d->mpv, "mpv-version")) {
        qCInfo(lcPlayer) << "media engine:" << version;
        mpv_free(version);
    }
    for (const Observed &observed : kObserved)
        mpv_observe_property(d->mpv, observed.id, observed.name, observed.format);
    // Every address of a load passes checkEntryBeforeOpening() first.
    mpv_hook_add(d->mpv, kLoadHook, "on_load", 0);
    // Warnings and errors: a recording that cannot be written is told by
    // an error, why a station fails by either ("HTTP error 404 Not Found"
    // is a warning).
    // With the player's debug trace on, the engine's own steps go with it.
    mpv_request_log_messages(d->mpv, lcPlayer().isDebugEnabled() ? "v" : "warn");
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
        d->naming.decide({FailureCause::Unknown, d->mpv ? QStringLiteral("not a radio station's address")
                                                         : QStringLiteral("the media engine is not running")});
        d->notify();
        return;
    }
    // Already opening or playing this address: nothing to do.
    if (d->phase == Impl::Phase::Active && !d->reconnecting && d->loadedUrl == d->url)
        return;
    d->reconnectTimer.stop();
    d->reconnecting = false;
    d->ladder.reset();
    d->everPlayed = false;
    d->prepareLoad();
    d->queueHandOver();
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
    if (d->phase == Impl::Phase::Failed)
        return d->naming.shown().cause;
    if (state() == PlaybackState::Playing && d->output.unheard())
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
            return d->naming.outputDetail().isEmpty() ? u"audio output: "_s + QLatin1StringView(kSilentOutput)
                                                      : d->naming.outputDetail();
        break;
    default:
        break;
    }
    return d->naming.shown().detail;
}

int MpvPlayer::bufferingPercent() const
{
    return qBound(0, d->bufferingState, kFullBuffer);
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
    d->volume = qBound(0, volume, kMaxVolume);
    if (!d->mpv)
        return;
    double value = d->volume;
    mpv_set_property_async(d->mpv, 0, "volume", MPV_FORMAT_DOUBLE, &value);
}

int MpvPlayer::volume() const { return d->volume; }

QString MpvPlayer::engineProperty(const char *name) const
{
    return d->engineString(name);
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
    mpv_set_property_string(d->mpv, "af", on ? kEvenLoudnessFilter : "");
}

void MpvPlayer::setTuneInLimit(std::chrono::milliseconds limit)
{
    d->tuneInTimer.setInterval(limit);
}

void MpvPlayer::setReconnectSteps(ReconnectSteps steps)
{
    d->ladder.setSteps(std::move(steps));
}

} // namespace tonebird
