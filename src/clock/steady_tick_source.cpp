#include "clock/steady_tick_source.h"

namespace varnolet {

std::uint32_t SteadyTickSource::Now() { return TickAt(std::chrono::steady_clock::now().time_since_epoch()); }

std::uint32_t SteadyTickSource::TickAt(std::chrono::steady_clock::duration sinceEpoch) {
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch).count();
    // Keep the low 32 bits: unsigned conversion wraps, as the counter should.
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(milliseconds));
}

}  // namespace varnolet
