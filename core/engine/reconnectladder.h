#pragma once

#include <chrono>
#include <deque>
#include <optional>
#include <vector>

namespace tonebird {

// The steps of the reconnect ladder: the pause before each attempt to open a
// live station again that dropped, and the span over which its reconnects
// are counted. Tests shorten both.
struct ReconnectSteps {
    std::vector<std::chrono::milliseconds> pauses;
    std::chrono::milliseconds window{0};

    // 1, 2, 4, 8, 16, 30, 30, 30 s, counted over ten minutes: a station
    // that stays away has failed after about two minutes; one that keeps
    // coming back and dying again after eight reconnects within the window.
    static ReconnectSteps standard();
    // The standard steps, unless the environment's TONEBIRD_RECONNECT_PAUSE_MS
    // (for tests of the whole program, 10 to 1000) names one pause for every
    // step. Read here only.
    static ReconnectSteps fromEnvironment();
};

// When a station that dropped is opened again, and when it has failed.
// The rung (which pause comes next) is the larger of the attempts in a row
// that did not play and the reconnects within the window: an attempt that
// plays again starts the row over, but a station that plays a few seconds
// and drops again keeps climbing. Past the last rung it has failed.
// A pure rule: the caller passes the time (any steady clock).
class ReconnectLadder {
public:
    explicit ReconnectLadder(ReconnectSteps steps = ReconnectSteps::standard());

    void setSteps(ReconnectSteps steps);
    const ReconnectSteps &steps() const { return m_steps; }

    // A new play asked for by the user: nothing is counted any more.
    void reset();
    // The station gives sound again: the row of attempts starts over; its
    // reconnects within the window stay counted.
    void played();
    // The station dropped, or an attempt to open it again failed, at `now`:
    // the pause before the next attempt (counted as a reconnect from now),
    // or nothing when it has failed (and the ladder starts over).
    std::optional<std::chrono::milliseconds> next(std::chrono::milliseconds now);

    // Attempts since it last played.
    int attemptsInARow() const { return m_inARow; }
    // Reconnects within the window before `now`.
    int recentReconnects(std::chrono::milliseconds now);

private:
    void forgetBefore(std::chrono::milliseconds now);

    ReconnectSteps m_steps;
    int m_inARow = 0;
    // When each reconnect within the window was scheduled; never more than
    // there are steps.
    std::deque<std::chrono::milliseconds> m_reconnects;
};

} // namespace tonebird
