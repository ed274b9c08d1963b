/*
 * Gathers what the engine and the player say about one failed load and settles the single reason
 * shown. Log lines, the end error and the player's verdict feed m_reason, while audio-output lines
 * only fill m_outputDetail. shown applies the timeout reading last.
 */
#include "core/engine/failurenaming.h"

namespace tonebird {

namespace {

// A load counts as having waited out the network timeout from this much
// before it on (the engine's own clock starts a little after ours).
constexpr std::chrono::seconds kTimeoutSlack{1};

} // namespace

void FailureNaming::clear()
{
    *this = {};
}

void FailureNaming::engineLine(QStringView module, QStringView text, bool loadRunning)
{
    const FailureReason named = classifyEngineLine(module, text);
    if (named.cause == FailureCause::NoSoundDevice) {
        m_outputDetail = named.detail;
    } else if (named.cause != FailureCause::None && (loadRunning || !m_final)) {
        m_reason = named;
        m_final = true;
    }
}

void FailureNaming::ended(QStringView error)
{
    // The end error only fills in when nothing else named a cause.
    if (m_reason.cause != FailureCause::None)
        return;
    m_reason = classifyEngineError(error);
    if (m_reason.cause == FailureCause::NoSoundDevice && !m_outputDetail.isEmpty())
        m_reason.detail = m_outputDetail;
}

void FailureNaming::decide(FailureReason reason)
{
    m_reason = std::move(reason);
    m_final = true;
}

FailureReason FailureNaming::shown() const
{
    // With the 10 s timeout and 1 s slack, a run of 9.5 s that ended NoAudio with "could not
    // recognize" is shown as TimedOut.
    const bool waitedOut = m_ranFor >= kNetworkTimeout - kTimeoutSlack;
    if (m_reason.cause == FailureCause::NoAudio && waitedOut &&
        m_reason.detail.contains(u"recognize", Qt::CaseInsensitive))
        return {FailureCause::TimedOut,
                QStringLiteral("no data within %1 s (%2)").arg(kNetworkTimeout.count()).arg(m_reason.detail)};
    // No cause at all becomes Unknown, keeping whatever detail there was.
    if (m_reason.cause == FailureCause::None)
        return {FailureCause::Unknown, m_reason.detail};
    return m_reason;
}

} // namespace tonebird
