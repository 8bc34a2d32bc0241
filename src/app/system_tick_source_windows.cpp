#include "app/system_tick_source.h"
#include "clock/tick_count_source.h"

namespace varnolet {

std::unique_ptr<TickSource> MakeSystemTickSource() { return std::make_unique<TickCountSource>(); }

}  // namespace varnolet
