// Starts a windowed program on the X display in DISPLAY and measures its start-up from
// outside, the way the user meets it:
//   mapped  exec to the X server's MapNotify for its top-level window;
//   ready   exec to the program's answer to a _NET_WM_PING sent at the map. The answer
//           comes from the window's event loop once it runs, after the first expose: a
//           press from then on is handled at once (the device is open before the window
//           is shown), so this is the first moment a note can be played;
//   cpu     user + system time of all the program's threads from exec to ready (the
//           program is then killed and reaped with wait4, which adds up ended threads too).
// With --rss-after SECONDS it instead waits until that long after exec and reports the
// resident memory (VmRSS) of the running program.
// Prints one line of key=value pairs on stdout, with the size of the window that mapped;
// the program's own output goes to stderr.
//
// Usage: varnolet_start_timer [--rss-after SECONDS] PROGRAM [ARGUMENTS...]
// Needs a display without a window manager (Xvfb): a manager would reparent the window
// and answer for it.

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

extern char** environ;

namespace {

constexpr int TimeoutMilliseconds = 20000;
constexpr std::uint32_t PingStamp = 0x5eed;

double NowMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

[[noreturn]] void Fail(const std::string& why) {
    std::fprintf(stderr, "varnolet_start_timer: %s\n", why.c_str());
    std::exit(1);
}

xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
    const auto cookie = xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
    if (!reply) Fail(std::string("cannot intern ") + name);
    return reply->atom;
}

long ResidentKibibytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return -1;
}

struct Child {
    pid_t pid = 0;
    bool reaped = false;
    rusage usage{};
    int status = 0;

    bool ReapIfEnded() {
        if (!reaped && wait4(pid, &status, WNOHANG, &usage) == pid) reaped = true;
        return reaped;
    }
    void KillAndReap() {
        if (reaped) return;
        kill(pid, SIGKILL);
        while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
        }
        reaped = true;
    }
    double CpuMilliseconds() const {
        auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
        return ms(usage.ru_utime) + ms(usage.ru_stime);
    }
};

}  // namespace

int main(int argc, char* argv[]) {
    double rssAfterSeconds = -1;
    int first = 1;
    if (argc > 2 && std::strcmp(argv[1], "--rss-after") == 0) {
        rssAfterSeconds = std::atof(argv[2]);
        first = 3;
    }
    if (first >= argc) Fail("usage: varnolet_start_timer [--rss-after SECONDS] PROGRAM [ARGUMENTS...]");

    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) Fail("cannot connect to the X display");
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    // Maps of top-level windows arrive as substructure events; Qt sends its ping answer
    // to the root window for structure-notify listeners.
    const std::uint32_t rootEvents = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &rootEvents);
    const xcb_atom_t protocols = Atom(connection, "WM_PROTOCOLS");
    const xcb_atom_t ping = Atom(connection, "_NET_WM_PING");
    xcb_flush(connection);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
    Child child;
    const double start = NowMilliseconds();
    if (const int error = posix_spawn(&child.pid, argv[first], &actions, nullptr, argv + first, environ))
        Fail(std::string("cannot start ") + argv[first] + ": " + std::strerror(error));

    xcb_window_t window = XCB_NONE;
    int width = 0;
    int height = 0;
    double mapped = -1;
    double ready = -1;
    pollfd display{xcb_get_file_descriptor(connection), POLLIN, 0};
    while (ready < 0) {
        if (NowMilliseconds() - start > TimeoutMilliseconds) {
            child.KillAndReap();
            Fail(mapped < 0 ? "the program showed no window" : "the program did not answer the ping");
        }
        if (child.ReapIfEnded()) Fail("the program ended before it was ready");
        poll(&display, 1, 20);
        const double now = NowMilliseconds();
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
            const std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> owned(event, &std::free);
            const int type = event->response_type & 0x7f;
            if (type == XCB_MAP_NOTIFY && mapped < 0) {
                const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(event);
                // Only a top-level window the program manages itself; menus and tool
                // tips are override-redirect.
                if (map->event != root || map->override_redirect) continue;
                window = map->window;
                mapped = now;
                std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometry(
                    xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr), &std::free);
                if (geometry) {
                    width = geometry->width;
                    height = geometry->height;
                }
                if (rssAfterSeconds >= 0) {
                    ready = now;
                    break;
                }
                xcb_client_message_event_t message{};
                message.response_type = XCB_CLIENT_MESSAGE;
                message.format = 32;
                message.window = window;
                message.type = protocols;
                message.data.data32[0] = ping;
                message.data.data32[1] = PingStamp;
                message.data.data32[2] = window;
                xcb_send_event(connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
                xcb_flush(connection);
            } else if (type == XCB_CLIENT_MESSAGE && mapped >= 0) {
                const auto* answer = reinterpret_cast<xcb_client_message_event_t*>(event);
                if (answer->type == protocols && answer->data.data32[0] == ping &&
                    answer->data.data32[1] == PingStamp && answer->data.data32[2] == window)
                    ready = now;
            }
        }
        if (xcb_connection_has_error(connection)) Fail("lost the X display");
    }

    if (rssAfterSeconds >= 0) {
        const double until = start + rssAfterSeconds * 1e3;
        while (NowMilliseconds() < until) {
            if (child.ReapIfEnded()) Fail("the program ended before its memory was read");
            usleep(10000);
        }
        const long rss = ResidentKibibytes(child.pid);
        child.KillAndReap();
        std::printf("rss_kib=%ld size=%dx%d\n", rss, width, height);
    } else {
        child.KillAndReap();
        std::printf("mapped_ms=%.2f ready_ms=%.2f cpu_ms=%.2f size=%dx%d\n", mapped - start, ready - start,
                    child.CpuMilliseconds(), width, height);
    }
    xcb_disconnect(connection);
    return 0;
}
