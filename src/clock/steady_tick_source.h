#pragma once

#include <chrono>
#include <cstdint>

#include "clock/tick_source.h"

namespace varnolet {

// Milliseconds of the monotonic clock, so changes of the wall clock never bend a
// measured press.
class SteadyTickSource final : public TickSource {
public:
    std::uint32_t Now() override;

    // The counter's reading at a time of the clock: its milliseconds, wrapped at 2^32.
    static std::uint32_t TickAt(std::chrono::steady_clock::duration sinceEpoch);
};

}  // namespace varnolet
