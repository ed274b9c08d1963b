#pragma once

#include <QString>

namespace tonebird {

// What one load of a station may cost: the addresses opened (the station's
// own and what its playlists list, each counted once it is about to be
// opened), and how deep playlists may sit inside playlists. More, and the
// station has failed: a playlist that names itself, or lists a hundred
// thousand dead addresses, would keep the player busy for ever.
class LoadBudget {
public:
    static constexpr int kMaxOpened = 5;
    static constexpr int kMaxDepth = 2;

    // A new load: nothing opened yet.
    void reset() { m_opened = 0; }

    // The engine is about to open an address `depth` playlists deep (0: the
    // station's own address, 1: an entry of its playlist, ...). "" when it
    // may; else why the load ends here, for the log and the failure's detail.
    QString open(int depth);

    int opened() const { return m_opened; }

private:
    int m_opened = 0;
};

} // namespace tonebird
