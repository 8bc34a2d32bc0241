// Moves and presses a pointer on a wlroots compositor (sway) through its virtual-pointer
// protocol, with button times of its own: the time a client sends is the time the
// compositor hands on in wl_pointer events, and so the time the program's input events
// carry. Each time is the monotonic clock's milliseconds (the clock libinput stamps with),
// plus an offset that can put the stamps on another clock.
//
//   wayland_pointer [extent W H] [stamp-offset MS] [COMMAND...]
//     move X Y                 the pointer to (X, Y) in the layout's logical pixels
//     press | release          the button down or up
//     wait MS                  sleep
//     press-hold-release MS    down, and up MS later, stamped exactly MS apart
//     button left|middle|right the button later presses and releases use
//
// With no command on the command line, reads them from standard input, one or more a
// line, and runs each line as it comes: one pointer for a whole test, so the seat does
// not gain and lose a pointer at every step. Prints one line for each button event,
// "press TIME" or "release TIME" with the time sent, and "done" after each input line.
// The layout is taken to be the first output's logical size, unless extent names it.

#include <linux/input-event-codes.h>
#include <time.h>
#include <wayland-client.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

namespace {

struct Globals {
    wl_seat* seat = nullptr;
    wl_output* output = nullptr;
    zwlr_virtual_pointer_manager_v1* manager = nullptr;
    std::int32_t modeWidth = 0;
    std::int32_t modeHeight = 0;
    std::int32_t scale = 1;
};

[[noreturn]] void Fail(const std::string& message) {
    std::fprintf(stderr, "wayland_pointer: %s\n", message.c_str());
    std::exit(1);
}

void OutputGeometry(void*, wl_output*, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                    const char*, const char*, std::int32_t) {}

void OutputMode(void* data, wl_output*, std::uint32_t flags, std::int32_t width, std::int32_t height, std::int32_t) {
    if (!(flags & WL_OUTPUT_MODE_CURRENT)) return;
    auto* globals = static_cast<Globals*>(data);
    globals->modeWidth = width;
    globals->modeHeight = height;
}

void OutputDone(void*, wl_output*) {}

void OutputScale(void* data, wl_output*, std::int32_t factor) { static_cast<Globals*>(data)->scale = factor; }

const wl_output_listener OutputListener = {OutputGeometry, OutputMode, OutputDone, OutputScale, nullptr, nullptr};

void Global(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version) {
    auto* globals = static_cast<Globals*>(data);
    const std::string_view which(interface);
    if (which == wl_seat_interface.name && !globals->seat) {
        globals->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    } else if (which == wl_output_interface.name && !globals->output) {
        globals->output = static_cast<wl_output*>(
            wl_registry_bind(registry, name, &wl_output_interface, version < 2 ? version : 2));
        wl_output_add_listener(globals->output, &OutputListener, globals);
    } else if (which == zwlr_virtual_pointer_manager_v1_interface.name) {
        globals->manager = static_cast<zwlr_virtual_pointer_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
    }
}

void GlobalRemove(void*, wl_registry*, std::uint32_t) {}

const wl_registry_listener RegistryListener = {Global, GlobalRemove};

constexpr std::int64_t NewPointerSettleMs = 200;

std::int64_t NowMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void SleepUntilMs(std::int64_t ms) {
    const timespec until{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

long Number(const std::vector<std::string_view>& words, std::size_t at) {
    if (at >= words.size()) Fail("a number is missing after " + std::string(words[at - 1]));
    const std::string text(words[at]);
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0') Fail("not a number: " + text);
    return value;
}

class Pointer {
public:
    Pointer(wl_display* display, zwlr_virtual_pointer_v1* pointer, std::uint32_t width, std::uint32_t height,
            std::int64_t stampOffset)
        : display_(display), pointer_(pointer), width_(width), height_(height), stampOffset_(stampOffset) {}

    void SetButton(std::uint32_t button) { button_ = button; }

    void Move(long x, long y) {
        if (x < 0 || y < 0 || x > static_cast<long>(width_) || y > static_cast<long>(height_)) {
            Fail("position outside the layout of " + std::to_string(width_) + "x" + std::to_string(height_));
        }
        zwlr_virtual_pointer_v1_motion_absolute(pointer_, Stamp(NowMs()), static_cast<std::uint32_t>(x),
                                                static_cast<std::uint32_t>(y), width_, height_);
        Frame();
    }

    // at: the moment the event stands for, on the monotonic clock; it is sent now.
    void Button(bool down, std::int64_t at) {
        const std::uint32_t time = Stamp(at);
        zwlr_virtual_pointer_v1_button(pointer_, time, button_,
                                       down ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
        Frame();
        std::printf("%s %u\n", down ? "press" : "release", time);
        std::fflush(stdout);
    }

private:
    std::uint32_t Stamp(std::int64_t ms) const { return static_cast<std::uint32_t>(ms + stampOffset_); }

    // Sent at once, and waited for until the compositor has read it, so that a button
    // leaves here at the time it carries.
    void Frame() {
        zwlr_virtual_pointer_v1_frame(pointer_);
        if (wl_display_roundtrip(display_) < 0) Fail("the compositor went away");
    }

    wl_display* display_;
    zwlr_virtual_pointer_v1* pointer_;
    std::uint32_t width_;
    std::uint32_t height_;
    std::int64_t stampOffset_;
    std::uint32_t button_ = BTN_LEFT;
};

// Runs words[at...] in order; a mistake in them ends the program.
void Run(Pointer& pointer, const std::vector<std::string_view>& words, std::size_t at) {
    while (at < words.size()) {
        const std::string_view command = words[at];
        if (command == "move") {
            pointer.Move(Number(words, at + 1), Number(words, at + 2));
            at += 3;
        } else if (command == "press" || command == "release") {
            pointer.Button(command == "press", NowMs());
            at += 1;
        } else if (command == "wait") {
            SleepUntilMs(NowMs() + Number(words, at + 1));
            at += 2;
        } else if (command == "press-hold-release") {
            const std::int64_t hold = Number(words, at + 1);
            const std::int64_t down = NowMs();
            pointer.Button(true, down);
            SleepUntilMs(down + hold);
            pointer.Button(false, down + hold);
            at += 2;
        } else if (command == "button") {
            if (at + 1 >= words.size()) Fail("button needs left, middle or right");
            const std::string_view which = words[at + 1];
            if (which == "left") {
                pointer.SetButton(BTN_LEFT);
            } else if (which == "middle") {
                pointer.SetButton(BTN_MIDDLE);
            } else if (which == "right") {
                pointer.SetButton(BTN_RIGHT);
            } else {
                Fail("no such button: " + std::string(which));
            }
            at += 2;
        } else {
            Fail("unknown command: " + std::string(command));
        }
    }
}

}  // namespace

int main(int argc, char* argv[]) {
    std::vector<std::string_view> words(argv + 1, argv + argc);
    if (words.size() == 1 && (words[0] == "-h" || words[0] == "--help")) {
        std::printf("usage: wayland_pointer [extent W H] [stamp-offset MS] [COMMAND...]\n");
        return 0;
    }

    wl_display* display = wl_display_connect(nullptr);
    if (!display) Fail("cannot connect to the Wayland display (is WAYLAND_DISPLAY set?)");
    Globals globals;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &RegistryListener, &globals);
    // The globals, then the output's mode and scale.
    wl_display_roundtrip(display);
    wl_display_roundtrip(display);
    if (!globals.manager) Fail("the compositor offers no zwlr_virtual_pointer_manager_v1");

    std::size_t at = 0;
    std::int64_t width = globals.modeWidth / (globals.scale > 0 ? globals.scale : 1);
    std::int64_t height = globals.modeHeight / (globals.scale > 0 ? globals.scale : 1);
    std::int64_t stampOffset = 0;
    for (;;) {
        if (at < words.size() && words[at] == "extent") {
            width = Number(words, at + 1);
            height = Number(words, at + 2);
            at += 3;
        } else if (at < words.size() && words[at] == "stamp-offset") {
            stampOffset = Number(words, at + 1);
            at += 2;
        } else {
            break;
        }
    }
    if (width <= 0 || height <= 0) Fail("the layout's size is unknown: name it with extent W H");

    Pointer pointer(display, zwlr_virtual_pointer_manager_v1_create_virtual_pointer(globals.manager, globals.seat),
                    static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), stampOffset);
    // The seat gains a pointer: its clients hear of it and ask for their wl_pointer,
    // which gets no event before it exists.
    if (wl_display_roundtrip(display) < 0) Fail("the compositor went away");
    SleepUntilMs(NowMs() + NewPointerSettleMs);

    if (at < words.size()) {
        Run(pointer, words, at);
    } else {
        for (std::string line; std::getline(std::cin, line);) {
            std::vector<std::string> owned;
            std::istringstream split(line);
            for (std::string word; split >> word;) owned.push_back(word);
            Run(pointer, std::vector<std::string_view>(owned.begin(), owned.end()), 0);
            std::printf("done\n");
            std::fflush(stdout);
        }
    }
    wl_display_disconnect(display);
    return 0;
}
