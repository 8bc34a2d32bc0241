#include "tracker/tick_source.h"

#include <chrono>

namespace varnolet {

std::uint32_t SteadyTickSource::Now() {
    const auto sinceEpoch = std::chrono::steady_clock::now().time_since_epoch();
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch).count();
    // Keep the low 32 bits: unsigned conversion wraps, as the counter should.
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(milliseconds));
}

}  // namespace varnolet
