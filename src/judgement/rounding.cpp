/*
 * Rounds by comparing the distance above the floor with one half.
 */
#include "judgement/rounding.h"

#include <cmath>

namespace varnolet {

double RoundHalfEven(double value) {
    if (!std::isfinite(value)) return value;
    const double floor = std::floor(value);
    const double fraction = value - floor;
    if (fraction < 0.5) return floor;
    if (fraction > 0.5) return floor + 1.0;
    // On a tie, -2.5 has floor -3, which is odd, so -2 results.
    return std::fmod(floor, 2.0) == 0.0 ? floor : floor + 1.0;
}

}  // namespace varnolet
