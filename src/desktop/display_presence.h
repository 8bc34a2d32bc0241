#pragma once

#include <QtGlobal>

namespace varnolet {

// Whether there is a display to show the window on, as far as the environment
// tells before Qt starts: without one, Qt would abort with advice that does not
// help, so the program says so itself and ends.
bool DisplayNamed();

// The one line to print when there is none.
inline constexpr const char* NoDisplayMessage =
    "varnolet: no display found (neither DISPLAY nor WAYLAND_DISPLAY is set)\n";

// The one line to print when a display is named but Qt can open none.
inline constexpr const char* NoPlatformMessage =
    "varnolet: the display cannot be opened (no Qt platform plugin could open it; "
    "Wayland needs qt6-wayland)\n";

// Whether memory has run out, as far as the platform can tell: under a memory limit the
// platform plugin fails to load for want of it, and Qt cannot tell that apart from a
// display that is gone.
bool MemoryRanOut();

// Stands guard while QApplication opens the display. Where no platform plugin can
// show a window (the named display is gone, or the plugin for it is not installed),
// Qt would abort after a page of advice; with the guard up the program prints
// NoPlatformMessage instead and ends with status 1. Qt's messages on the way are held
// back, and printed as they came once Opened() says the display is open. One at a time.
class DisplayOpening {
public:
    DisplayOpening();
    DisplayOpening(const DisplayOpening&) = delete;
    DisplayOpening& operator=(const DisplayOpening&) = delete;
    ~DisplayOpening();

    // QApplication is constructed: the guard steps down and the held messages go out.
    void Opened();

private:
    QtMessageHandler previous_ = nullptr;
    bool opened_ = false;
};

}  // namespace varnolet
