/*
 * Computes window positions while dragging by a title strip: a press stores the offset within the
 * strip, and each left-button move subtracts it.
 */
#include "core/panel/drag.h"

#include "core/rounding.h"

#include <algorithm>
#include <cmath>

namespace tonebird {

std::int16_t roundToInt16(double v)
{
    double r = roundHalfToEven(v);
    // NaN becomes 0 so that the clamp and cast get a number.
    if (std::isnan(r))
        r = 0;
    r = std::clamp(r, -32768.0, 32767.0);
    return static_cast<std::int16_t>(r);
}

void TitleStripDrag::press(double x, double y)
{
    if (m_kind == Kind::MainWindow)
        m_dragX = static_cast<float>(x);
    else
        m_dragX = roundToInt16(x);
    m_dragY = roundToInt16(y);
}

std::optional<TitleStripDrag::Place> TitleStripDrag::move(Place window, double x, double y,
                                                          int buttons) const
{
    if (buttons != 1)
        return std::nullopt;
    Place to;
    to.left = window.left - m_dragX + x;
    to.top = roundToInt16(window.top - m_dragY + y);
    return to;
}

} // namespace tonebird
