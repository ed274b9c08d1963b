/*
 * Schedules reconnect pauses for a dropped live station and decides when it has failed. next reads
 * the later of the in-a-row count and the recent reconnects as an index into the pauses.
 */
#include "core/engine/reconnectladder.h"

#include <QtGlobal>

#include <algorithm>

namespace tonebird {

using namespace std::chrono_literals;

ReconnectSteps ReconnectSteps::standard()
{
    return {{1s, 2s, 4s, 8s, 16s, 30s, 30s, 30s}, 10min};
}

namespace {

// The shortest and longest pause a test of the whole program may ask for.
constexpr int kShortestTestPauseMs = 10;
constexpr int kLongestTestPauseMs = 1000;

} // namespace

ReconnectSteps ReconnectSteps::fromEnvironment()
{
    ReconnectSteps steps = standard();
    bool ok = false;
    // A value that does not parse or lies outside 10 to 1000 ms keeps the standard pauses.
    const int asked = qEnvironmentVariableIntValue("TONEBIRD_RECONNECT_PAUSE_MS", &ok);
    if (ok && asked >= kShortestTestPauseMs && asked <= kLongestTestPauseMs)
        std::fill(steps.pauses.begin(), steps.pauses.end(), std::chrono::milliseconds(asked));
    return steps;
}

ReconnectLadder::ReconnectLadder(ReconnectSteps steps) : m_steps(std::move(steps)) {}

void ReconnectLadder::setSteps(ReconnectSteps steps)
{
    m_steps = std::move(steps);
    reset();
}

void ReconnectLadder::reset()
{
    m_inARow = 0;
    m_reconnects.clear();
}

void ReconnectLadder::played()
{
    m_inARow = 0;
}

void ReconnectLadder::forgetBefore(std::chrono::milliseconds now)
{
    // Timestamps are pushed in call order, so dropping from the front works while now never goes
    // backwards.
    while (!m_reconnects.empty() && now - m_reconnects.front() >= m_steps.window)
        m_reconnects.pop_front();
}

int ReconnectLadder::recentReconnects(std::chrono::milliseconds now)
{
    forgetBefore(now);
    return static_cast<int>(m_reconnects.size());
}

std::optional<std::chrono::milliseconds> ReconnectLadder::next(std::chrono::milliseconds now)
{
    // For example, after played sets the row to 0, three reconnects still in the window make the
    // rung 3, an 8 s pause.
    const auto rung = static_cast<std::size_t>(std::max(m_inARow, recentReconnects(now)));
    if (rung >= m_steps.pauses.size()) {
        // Past the last rung the counts are cleared, so a later call starts again at the first
        // pause.
        reset();
        return std::nullopt;
    }
    ++m_inARow;
    m_reconnects.push_back(now);
    return m_steps.pauses[rung];
}

} // namespace tonebird
