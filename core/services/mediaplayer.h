#pragma once

#include <QObject>
#include <QString>

namespace tonebird {

// Where the player is with the current station. The words a user reads for
// each are made above the player (core/bridge/playbackwords.h), once for
// every backend.
enum class PlaybackState {
    Idle,         // nothing was asked of it yet
    Connecting,   // opening the station
    Buffering,    // opened, waiting for data (see bufferingPercent())
    Playing,      // producing sound
    Reconnecting, // a live stream dropped; trying again after a pause
    Stopped,      // stopped on request, or a finished file
    Failed,       // the station could not be played
};

// Why a station gives no sound, as far as the player can tell. Named by the
// player; worded above it, like the states.
enum class FailureCause {
    None,            // nothing is wrong, or nothing failed yet
    Unknown,         // it failed for a reason the player cannot name
    AddressNotFound, // the station's host name does not resolve
    Refused,         // nothing listens at the station's address and port
    TimedOut,        // the server did not answer, or gave no sound, in time
    HttpError,       // the server answered with an HTTP error
    NoAudio,         // it opens but carries no audio the player can play
    NoSoundDevice,   // no audio output could be opened: nothing is heard
    NoNetwork,       // the desktop says there is no network (the core's word, never a player's)
};

// The hidden player behind the main window. It plays one station address at a
// time and reports typed values; it never words them.
class MediaPlayer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~MediaPlayer() override = default;

    // The address to open. Setting it does not start playback by itself.
    virtual void setURL(const QString &url) = 0;
    virtual QString URL() const = 0;

    // Plays the current URL, also again after a stop.
    virtual void play() = 0;
    // Stops playback and keeps the URL.
    virtual void stop() = 0;

    virtual PlaybackState state() const = 0;
    // 0 to 100; meaningful while Buffering.
    virtual int bufferingPercent() const = 0;
    // Seconds into the current station; negative while nothing is loaded.
    virtual double position() const = 0;
    // What the stream says is on now (its StreamTitle); "" when it says nothing.
    virtual QString nowPlaying() const = 0;

    // Why nothing is heard: while Failed, the cause of the last attempt's
    // failure; while Playing, NoSoundDevice when the sound goes to no device.
    // None otherwise.
    virtual FailureCause failureCause() const { return FailureCause::None; }
    // The detail of failureCause() in the words it came in (the system's or
    // the server's: "HTTP error 404 Not Found"), one line, "" when none.
    virtual QString failureDetail() const { return {}; }

    // 0 to 100.
    virtual void setVolume(int volume) = 0;
    virtual int volume() const = 0;

    // The codec of the stream that plays ("mp3", "aac", "vorbis", ...); ""
    // while nothing plays or the backend cannot tell.
    virtual QString audioCodec() const { return {}; }
    // Copies the stream as it comes, neither decoded nor encoded, into the
    // file at `path` (a container chosen by its extension) until
    // stopRecording(). False when the backend cannot record.
    virtual bool startRecording(const QString &path)
    {
        Q_UNUSED(path);
        return false;
    }
    // Closes the recording's file, playable as far as it came.
    virtual void stopRecording() {}
    // Runs the stations through a real-time loudness normaliser, or not.
    virtual void setEvenLoudness(bool on) { Q_UNUSED(on); }

signals:
    // The recording could not be written (a full or read-only disk); the
    // backend has stopped it.
    void recordingFailed();
    // The state, the buffering percent, the whole seconds of the position,
    // the now-playing title or the failure's cause changed.
    void changed();
};

} // namespace tonebird
