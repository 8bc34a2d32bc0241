#include "window/input_event_tick.h"

#include <QGuiApplication>
#include <QInputEvent>

namespace varnolet {

namespace {

// An X server stamps its events with its own milliseconds, 32 bits wrapping, read from
// the monotonic clock; a Wayland compositor passes on its input devices' times, which
// libinput (under sway, GNOME, KDE and weston alike) reads from the same clock. On this
// machine that is the clock of the program's tick source, so the hold and the start-up
// reading are on one clock. Other platforms' stamps (the offscreen platform's, tests'
// synthetic events) are not. A display served from another machine stamps with that
// machine's time: the tracker takes no stamp far from its own clock's reading.
bool StampsOnTheMonotonicClock(const QString& platform) {
    // Qt's Wayland plugins are all named wayland or wayland-SOMETHING (wayland-egl …).
    return platform == QLatin1String("xcb") || platform == QLatin1String("wayland") ||
           platform.startsWith(QLatin1String("wayland-"));
}

}  // namespace

std::optional<std::uint32_t> InputEventTick(const QInputEvent& event) {
    static const bool monotonic = StampsOnTheMonotonicClock(QGuiApplication::platformName());
    if (!monotonic) return std::nullopt;
    return static_cast<std::uint32_t>(event.timestamp());
}

}  // namespace varnolet
