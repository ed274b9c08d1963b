/*
 * Turns the volume bar's width into the player's 0 to 100 volume, and moves the bar up or down by
 * a fifth of its full width per press.
 */
#include "core/bridge/volume.h"

#include "core/rounding.h"

namespace tonebird {

int volumePercent(float width, std::int16_t barFull)
{
    // A zero-width full bar would divide by zero, so it reads as silence.
    if (barFull == 0)
        return 0;
    // For example, width 125 of a full bar of 1000 is 12.5 percent, which rounds to 12.
    return static_cast<int>(roundHalfToEven(static_cast<double>(width) / barFull * 100.0));
}

VolumeLevel volumeUp(float width, std::int16_t barFull)
{
    const double step = barFull * 0.2;
    VolumeLevel level;
    // Below full, the width grows by a whole step and may end past barFull: with full 1000 and
    // width 900, it becomes 1100 and 110 percent, capped below to 100.
    level.width = width < barFull ? static_cast<float>(width + step) : static_cast<float>(barFull);
    level.volume = volumePercent(level.width, barFull);
    if (level.volume > 100)
        level.volume = 100;
    return level;
}

VolumeLevel volumeDown(float width, std::int16_t barFull)
{
    const double step = barFull * 0.2;
    const double lowered = width - step;
    VolumeLevel level;
    // A step below nothing stops at zero: width 100 of full 1000 gives -100, which becomes 0.
    level.width = lowered > 0 ? static_cast<float>(lowered) : 0.0f;
    level.volume = volumePercent(level.width, barFull);
    return level;
}

} // namespace tonebird
