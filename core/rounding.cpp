#include "core/rounding.h"

#include <cfenv>
#include <cmath>

namespace tonebird {

double roundHalfToEven(double v)
{
    // nearbyint follows the current rounding mode, which is to nearest-even
    // unless somebody changed it; make sure of it.
    const int saved = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const double r = std::nearbyint(v);
    std::fesetround(saved);
    return r;
}

} // namespace tonebird
