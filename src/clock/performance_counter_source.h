#pragma once

#include <cstdint>

#include "clock/tick_source.h"

namespace varnolet {

// Windows' performance counter in whole milliseconds, truncated to 32 bits so that it
// wraps at 2^32 as any TickSource does. It moves every millisecond, where
// GetTickCount moves with the system tick (10-16 ms), too coarse to tell short notes
// apart; unlike timeGetTime under timeBeginPeriod(1) it leaves the system's timer rate
// alone.
class PerformanceCounterSource final : public TickSource {
public:
    PerformanceCounterSource();  // reads the counter's frequency, fixed since boot
    std::uint32_t Now() override;

    // The milliseconds in count ticks of a counter running at frequency ticks a
    // second, rounded down, modulo 2^32. Exact for every count: no product of the
    // count and 1000 is formed.
    static std::uint32_t MillisecondsOfCount(std::int64_t count, std::int64_t frequency);

private:
    std::int64_t frequency_;
};

}  // namespace varnolet
