#include "desktop/display_presence.h"

#include "platform/address_space.h"

#include <cstddef>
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

// The plugin and the libraries it loads map a few megabytes; when not even 128 MiB of
// fresh memory can be mapped, they failed for want of memory, under a limit on the
// address space or a refusal to overcommit.
bool MemoryRanOut() { return !CanStillMap(std::size_t{128} << 20); }

}  // namespace varnolet
