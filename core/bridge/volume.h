#pragma once

#include <cstdint>

namespace tonebird {

// The volume bar: its width in twips is the volume. Each press moves it by a
// fifth of the full bar; the player gets the width as a whole percentage.
struct VolumeLevel {
    float width = 0; // twips, single precision as the bar keeps it
    int volume = 0;  // 0..100, handed to the player
};

VolumeLevel volumeUp(float width, std::int16_t barFull);
VolumeLevel volumeDown(float width, std::int16_t barFull);

// Percentage of the full bar, rounded half to even, as the player gets it.
int volumePercent(float width, std::int16_t barFull);

} // namespace tonebird
