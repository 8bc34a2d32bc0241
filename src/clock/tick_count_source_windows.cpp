/*
 * Reads the system's tick counter afresh on each call, keeping no state.
 */
#include "clock/tick_count_source.h"

#include <windows.h>

namespace varnolet {

std::uint32_t TickCountSource::Now() { return static_cast<std::uint32_t>(::GetTickCount()); }

}  // namespace varnolet
