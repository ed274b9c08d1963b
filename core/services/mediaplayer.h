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
    // The state, the buffering percent, the whole seconds of the position or
    // the now-playing title changed.
    void changed();
};

} // namespace tonebird
