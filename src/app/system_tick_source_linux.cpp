#include "app/system_tick_source.h"

#include "clock/steady_tick_source.h"

namespace varnolet {

std::unique_ptr<TickSource> MakeSystemTickSource() { return std::make_unique<SteadyTickSource>(); }

}  // namespace varnolet
