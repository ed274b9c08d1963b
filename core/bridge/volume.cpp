#include "core/bridge/volume.h"

#include <cfenv>
#include <cmath>

namespace tonebird {

int volumePercent(float width, std::int16_t barFull)
{
    if (barFull == 0)
        return 0;
    // nearbyint honours the current rounding mode, which is to-nearest-even
    // unless somebody changed it; make sure of it.
    const int saved = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const double v = std::nearbyint(static_cast<double>(width) / barFull * 100.0);
    std::fesetround(saved);
    return static_cast<int>(v);
}

VolumeLevel volumeUp(float width, std::int16_t barFull)
{
    const double step = barFull * 0.2;
    VolumeLevel level;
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
    level.width = lowered > 0 ? static_cast<float>(lowered) : 0.0f;
    level.volume = volumePercent(level.width, barFull);
    return level;
}

} // namespace tonebird
