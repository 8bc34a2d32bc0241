#pragma once

#include <cstdint>
#include <optional>

class QInputEvent;

namespace varnolet {

// When the user acted, as the window system stamped the event, on the program's tick
// source's clock; nothing where the platform's stamps are on another clock, or too
// coarse, and the handler then reads the clock itself. Each platform's build compiles
// exactly one definition of this.
std::optional<std::uint32_t> InputEventTick(const QInputEvent& event);

}  // namespace varnolet
