/*
 * Backs the system tick source with the steady clock.
 */
#include "tracker/system_tick_source.h"

namespace varnolet {

// The caller owns the result; setting the wall clock never shifts its ticks.
std::unique_ptr<TickSource> MakeSystemTickSource() { return std::make_unique<SteadyTickSource>(); }

}  // namespace varnolet
