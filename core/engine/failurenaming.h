#pragma once

#include "core/bridge/playbackfailure.h"

#include <QString>
#include <QStringView>

#include <chrono>

namespace tonebird {

// How long the engine waits for a server's data before it gives up on it.
inline constexpr std::chrono::seconds kNetworkTimeout{10};

// Why the current load of a station failed, as the user is told it. The
// engine says it in several places, in no fixed order: its log (while the
// load runs, and after: it hands its log over after its other events), the
// error the load ended with, and the audio output's own lines. Which one
// wins:
//  - the player's own verdict (no sound in time, an address refused) over
//    everything, and nothing said after it replaces it;
//  - else the last line of the log that named a cause while the load ran,
//    else the first that named one after it failed;
//  - else the words the load ended with;
//  - lines of the audio output only ever name NoSoundDevice, and are kept
//    apart: the engine may still play to its silent output. They give the
//    detail when the load ended for want of an output.
// A load that ran as long as the network timeout and then found no format
// in nothing timed out: it is not a stream without audio.
class FailureNaming {
public:
    // A new load: nothing said yet.
    void clear();

    // A line of the engine's log (warnings and errors): `module` is the part
    // of the engine that wrote it; `loadRunning` false once the load failed.
    void engineLine(QStringView module, QStringView text, bool loadRunning);
    // The load ended with the engine's words `error`.
    void ended(QStringView error);
    // The player's own verdict.
    void decide(FailureReason reason);
    // The load failed after it ran this long.
    void failedAfter(std::chrono::milliseconds ranFor) { m_ranFor = ranFor; }

    // The reason told to the user once the load failed: Unknown when
    // nothing named a cause.
    FailureReason shown() const;
    // What the audio output said when a real one could not be opened; ""
    // when it said nothing.
    const QString &outputDetail() const { return m_outputDetail; }

private:
    FailureReason m_reason;
    bool m_final = false; // named by the log or by the player: kept once the load failed
    QString m_outputDetail;
    std::chrono::milliseconds m_ranFor{0};
};

} // namespace tonebird
