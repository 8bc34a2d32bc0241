#include "app/system_tick_source.h"

#include "clock/steady_tick_source.h"

namespace varnolet {

// The monotonic clock's milliseconds: the clock an X server and a Wayland compositor
// stamp their input events with, so start-up's reading and the events' times measure
// on one clock.
std::unique_ptr<TickSource> MakeSystemTickSource() { return std::make_unique<SteadyTickSource>(); }

}  // namespace varnolet
