#pragma once

namespace tonebird {

// The nearest whole number to `v`, halves to the even neighbour (2.5 -> 2,
// 3.5 -> 4), whatever rounding mode the thread was left in.
double roundHalfToEven(double v);

} // namespace tonebird
