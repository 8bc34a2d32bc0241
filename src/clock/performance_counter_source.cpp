#include "clock/performance_counter_source.h"

namespace varnolet {

std::uint32_t PerformanceCounterSource::MillisecondsOfCount(std::int64_t count, std::int64_t frequency) {
    const std::int64_t seconds = count / frequency;
    const std::int64_t ticksLeft = count % frequency;
    // Unsigned from here: the whole seconds' milliseconds may pass 2^63 and only
    // their low 32 bits are kept anyway.
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(seconds) * 1000U +
                                      static_cast<std::uint64_t>(ticksLeft * 1000 / frequency));
}

}  // namespace varnolet
