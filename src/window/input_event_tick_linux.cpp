#include "window/input_event_tick.h"

#include <QGuiApplication>
#include <QInputEvent>

namespace varnolet {

// An X server stamps its events with its own milliseconds, 32 bits wrapping, read from
// the monotonic clock: on this machine that is the clock of the program's tick source,
// so the hold and the start-up reading are on one clock. Other platforms' stamps (the
// offscreen platform's, tests' synthetic events) are not.
std::optional<std::uint32_t> InputEventTick(const QInputEvent& event) {
    static const bool x11 = QGuiApplication::platformName() == QLatin1String("xcb");
    if (!x11) return std::nullopt;
    return static_cast<std::uint32_t>(event.timestamp());
}

}  // namespace varnolet
