#pragma once

#include <cmath>
#include <cstddef>
#include <numbers>

namespace varnolet {

// The weight of the new sound at frame `frame` of a cross-fade `frames` long, the old
// sound's being one less: a raised cosine, so neither sound jumps at either end.
inline float CrossFadeWeight(std::size_t frame, std::size_t frames) {
    return 0.5F - 0.5F * static_cast<float>(std::cos(std::numbers::pi * (static_cast<double>(frame) + 0.5) /
                                                     static_cast<double>(frames)));
}

}  // namespace varnolet
