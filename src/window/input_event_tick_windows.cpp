#include "window/input_event_tick.h"

namespace varnolet {

// A Windows message's time is as coarse as the system's timer tick (about 16 ms): the
// handler's reading of the program's finer clock measures the hold better.
std::optional<std::uint32_t> InputEventTick(const QInputEvent&) { return std::nullopt; }

}  // namespace varnolet
