#pragma once

#include <QByteArray>
#include <QString>

namespace tonebird {

// The engine's name of its output that only pretends to play.
inline constexpr char kSilentOutput[] = "null";

// The engine's audio outputs, in the order it tries them, chosen once when
// the player is made: those named in TONEBIRD_AUDIO_OUTPUT (the engine's
// names, comma-separated: "pulse", "alsa", "null" for silence on purpose),
// else pipewire and pulse only where their server's socket is there (one
// that is not would be tried and fail, with an error in the log, on every
// play), alsa for bare systems, and the silent output so that playback also
// runs (silently, and said so) where there is no sound device at all.
QByteArray chooseAudioOutputs();

// Follows the output the engine plays to. A real one that was open and is
// replaced by the silent one means the sound server went away: nothing is
// heard any more, and the station is to be opened again until a real output
// takes it.
class AudioOutputWatch {
public:
    explicit AudioOutputWatch(const QByteArray &chosen) : m_silenceChosen(chosen == kSilentOutput) {}

    // The engine's output is now `output` ("" while none is open). True
    // when that means the sound server was lost.
    bool changed(const QString &output);
    // Sound that starts on `output` goes nowhere: a real output was lost
    // before, and the engine fell back to the silent one.
    bool lostOn(const QString &output) const;
    // Sound goes to the silent output without silence being asked for.
    bool unheard() const;

private:
    bool m_silenceChosen = false;
    bool m_realSeen = false;
    QString m_current;
};

} // namespace tonebird
