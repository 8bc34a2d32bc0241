// Prints the X server's time of every mouse button going down or up on the display,
// one line each ("press BUTTON TIME" or "release BUTTON TIME", milliseconds), after
// a first line "ready". Raw input events are seen whichever window gets the click,
// without taking it from that window. Runs until it is ended.
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <cstdio>

int main() {
    Display* const display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fputs("x_button_times: cannot open the display\n", stderr);
        return 1;
    }
    int opcode = 0, firstEvent = 0, firstError = 0;
    // 2.1 or later: raw events keep coming while a client holds the pointer grabbed.
    int major = 2, minor = 2;
    if (!XQueryExtension(display, "XInputExtension", &opcode, &firstEvent, &firstError) ||
        XIQueryVersion(display, &major, &minor) != Success) {
        std::fputs("x_button_times: no XInput 2 on the display\n", stderr);
        return 1;
    }
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawButtonPress);
    XISetMask(bits, XI_RawButtonRelease);
    XIEventMask mask{XIAllMasterDevices, sizeof bits, bits};
    XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
    XSync(display, False);
    std::puts("ready");
    std::fflush(stdout);

    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        XGenericEventCookie* const cookie = &event.xcookie;
        if (cookie->type != GenericEvent || cookie->extension != opcode || !XGetEventData(display, cookie)) continue;
        const auto* const raw = static_cast<const XIRawEvent*>(cookie->data);
        std::printf("%s %d %lu\n", raw->evtype == XI_RawButtonPress ? "press" : "release", raw->detail, raw->time);
        std::fflush(stdout);
        XFreeEventData(display, cookie);
    }
}
