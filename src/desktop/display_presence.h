#pragma once

namespace varnolet {

// Whether there is a display to show the window on, as far as the environment
// tells before Qt starts: without one, Qt would abort with advice that does not
// help, so the program says so itself and ends.
bool DisplayNamed();

// The one line to print when there is none.
inline constexpr const char* NoDisplayMessage =
    "varnolet: no display found (neither DISPLAY nor WAYLAND_DISPLAY is set)\n";

}  // namespace varnolet
