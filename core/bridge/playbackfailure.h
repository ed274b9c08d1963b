#pragma once

#include "core/services/mediaplayer.h"

#include <QString>
#include <QStringView>

namespace tonebird {

// What a line of the media engine's log, or the error a load ended with,
// says about why a station cannot be heard.
struct FailureReason {
    FailureCause cause = FailureCause::None;
    QString detail; // the words that named it, cleaned: one line, bounded

    bool operator==(const FailureReason &) const = default;
};

// Reads one line of the engine's log: `module` is the part of the engine that
// wrote it ("ffmpeg", "stream", "cplayer", "ao/pulse", ...), `text` the line.
// A line of the audio output names NoSoundDevice whatever it says: the
// output's own "Connection refused" is about the sound server, not the
// station. Cause None for a line that names no cause.
FailureReason classifyEngineLine(QStringView module, QStringView text);

// Reads the error a load ended with, in the engine's words ("loading
// failed", "no audio or video data played", ...); Unknown when it names no
// cause, None for an empty text.
FailureReason classifyEngineError(QStringView error);

} // namespace tonebird
