#include "desktop/display_presence.h"

#include <cstdlib>

namespace varnolet {

namespace {
bool IsSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}
}  // namespace

// A platform chosen by name (offscreen, vnc …) brings its own display, or Qt's own
// message when it cannot.
bool DisplayNamed() { return IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY") || IsSet("QT_QPA_PLATFORM"); }

}  // namespace varnolet
