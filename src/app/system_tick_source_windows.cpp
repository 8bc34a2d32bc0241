/*
 * Supplies the program's tick source on Windows from the performance counter.
 */
#include "app/system_tick_source.h"
#include "clock/performance_counter_source.h"

namespace varnolet {

std::unique_ptr<TickSource> MakeSystemTickSource() { return std::make_unique<PerformanceCounterSource>(); }

}  // namespace varnolet
