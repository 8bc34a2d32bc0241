#pragma once

namespace varnolet {

// Rounds to the nearest integer, halves to the even neighbour (2.5 -> 2, 3.5 -> 4,
// -2.5 -> -2), independently of the floating-point environment's rounding mode.
// Non-finite values come back unchanged.
double RoundHalfEven(double value);

}  // namespace varnolet
