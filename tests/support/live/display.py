"""Displays of a run's own: Xvfb (with openbox on it when a window manager is wanted) and
sway headless for Wayland; and what a test does on X: find windows, press, close, look.
"""

import ctypes
import json
import os
import re
import socket
import struct
import subprocess
import threading
import time

from .process import end, require_tools, run, start, wait_for


class Xvfb:
    """An X server of the run's own, on a display number nothing else answers on.

    Xvfb -displayfd picks a number whose lock file is free, rather than we guess one;
    -noreset, since a program starting as the last client leaves would find the server
    resetting. A lock file is not enough: a server whose lock file was removed, or one in
    another mount namespace (a chroot's), still answers on its abstract socket, which
    clients try first; a number where anything answers is left alone, and the display is
    taken only once the server answering on it is this one."""

    def __init__(self, session, log_dir=None, export=True):
        require_tools("test", "Xvfb")
        number_file = session.path("display")
        log = os.path.join(log_dir or session.dir, "xvfb.log")
        for number in range(0, 200):
            if os.path.exists(f"/tmp/.X{number}-lock") or _x_answers(number):
                continue
            self.process = start(["Xvfb", f":{number}", "-displayfd", "1", "-screen", "0", "1024x768x24",
                                  "-dpi", "96", "-nolisten", "tcp", "-noreset"], log=log, stdout=number_file)
            said = wait_for(None, lambda: self.process.poll() is not None or _read(number_file).strip(), 10, 0.02)
            if said is True or self.process.poll() is not None:
                end(self.process)  # another server took the number first
                continue
            if _x_server_pid(number) == self.process.pid:
                break
            end(self.process)
        else:
            raise RuntimeError("Xvfb did not start: " + _read(log))
        self.name = f":{number}"
        self.variables = {"DISPLAY": self.name}
        if export:
            session._export(**self.variables)

    def start_openbox(self, session, log_dir=None):
        """openbox on this display; returns once it has taken over (named itself on the root)."""
        require_tools("test", "openbox", "xprop")
        # Its settings and caches stay out of the home directory.
        session._export(XDG_CONFIG_HOME=session.path("config"), XDG_CACHE_HOME=session.path("cache"),
                        XDG_DATA_HOME=session.path("data"))
        manager = start(["openbox", "--sm-disable"], env=dict(os.environ, DISPLAY=self.name),
                        log=os.path.join(log_dir or session.dir, "openbox.log"))
        wait_for("openbox to take over", lambda: "window id" in run(
            ["xprop", "-display", self.name, "-root", "_NET_SUPPORTING_WM_CHECK"]).stdout, 10, 0.1)
        return manager


class Sway:
    """sway headless, a Wayland compositor of the run's own. It refuses to run as root:
    as root it runs as nobody, with a runtime directory of its own that its sockets are
    made reachable in (umask 0), so that a root client can connect."""

    def __init__(self, session, config, log_dir=None, export=True):
        require_tools("test", "sway", "setpriv")
        self.dir = session.path("sway")
        os.makedirs(self.dir, exist_ok=True)
        env = {key: value for key, value in os.environ.items()
               if key not in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS")}
        env.update(XDG_RUNTIME_DIR=self.dir, WLR_BACKENDS="headless", WLR_LIBINPUT_NO_DEVICES="1",
                   WLR_RENDERER="pixman", HOME=self.dir)
        command = ["sway", "-c", config]
        if os.geteuid() == 0:
            os.chmod(self.dir, 0o777)
            os.chmod(session.dir, 0o711)  # nobody passes through to its own directory
            command = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups",
                       "sh", "-c", 'umask 0 && exec "$@"', "sway", *command]
        else:
            os.chmod(self.dir, 0o700)
        log = os.path.join(log_dir or session.dir, "sway.log")
        self.process = start(command, env=env, log=log)
        socket = wait_for("sway's Wayland socket", lambda: next(
            (name for name in sorted(os.listdir(self.dir)) if re.fullmatch(r"wayland-\d+", name)), None), 10)
        if not socket or self.process.poll() is not None:
            raise RuntimeError("sway did not start: " + _read(log))
        self.socket = os.path.join(self.dir, socket)
        ipc = wait_for("sway's IPC socket", lambda: next(
            (name for name in os.listdir(self.dir) if name.startswith("sway-ipc.")), None), 5)
        # A path in WAYLAND_DISPLAY is taken as it is, whatever XDG_RUNTIME_DIR says;
        # swaymsg finds the compositor by SWAYSOCK.
        self.variables = {"WAYLAND_DISPLAY": self.socket}
        if ipc:
            self.variables["SWAYSOCK"] = os.path.join(self.dir, ipc)
        if export:
            session._export(**self.variables)

    def client_env(self, base=None, **extra):
        """An environment for a client of this sway (base: this process's), with no X display."""
        env = dict(os.environ if base is None else base, **self.variables)
        env.pop("DISPLAY", None)
        env.update(extra)
        return env

    def tree(self):
        """sway's layout tree (swaymsg -t get_tree)."""
        return json.loads(run(["swaymsg", "-t", "get_tree"], env=self.client_env()).stdout)

    def window(self, pid):
        """The node of the process's toplevel in the tree, or None."""
        def walk(node):
            if node.get("pid") == pid and node.get("type") in ("con", "floating_con"):
                return node
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                found = walk(child)
                if found:
                    return found
            return None
        return walk(self.tree())

    def command(self, text):
        return run(["swaymsg", text], env=self.client_env())

    def screenshot(self, path, rect):
        """The layout's rectangle (a node's rect: x, y, width, height) as a PNG; whether it was written."""
        return run(["grim", "-g", f"{rect['x']},{rect['y']} {rect['width']}x{rect['height']}", path],
                   env=self.client_env()).returncode == 0

    def pixel(self, x, y):
        """The (r, g, b) on screen at one point of the layout."""
        ppm = subprocess.run(["grim", "-t", "ppm", "-g", f"{x},{y} 1x1", "-"], env=self.client_env(),
                             stdin=subprocess.DEVNULL, capture_output=True, timeout=10).stdout
        return tuple(ppm[-3:])


class VirtualPointer:
    """The tests' own pointer on sway (tests/support/wayland_pointer): commands go in a
    line at a time, and each button event comes back with the time it was stamped with
    (the monotonic clock's milliseconds, 32 bits, plus the offset given). One pointer
    serves many lines, so the seat does not gain and lose a pointer at every step."""

    def __init__(self, executable, sway, stamp_offset=0):
        options = ["stamp-offset", str(stamp_offset)] if stamp_offset else []
        self.process = start([executable, *options], env=sway.client_env(), stdin=subprocess.PIPE,
                             stdout=subprocess.PIPE, text=True)
        self.offset = stamp_offset

    def send(self, line):
        """Starts a line of commands without waiting for it."""
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()

    def next_button(self):
        """The next button event sent: ("press" or "release", its stamp)."""
        reply = self.process.stdout.readline().split()
        if len(reply) != 2 or reply[0] not in ("press", "release"):
            raise RuntimeError(f"the virtual pointer said {reply!r} (status {self.process.poll()})")
        return reply[0], int(reply[1])

    def done(self):
        """Waits until the line sent has run."""
        reply = self.process.stdout.readline().strip()
        if reply != "done":
            raise RuntimeError(f"the virtual pointer said {reply!r} (status {self.process.poll()})")

    def do(self, line):
        """Runs a line of commands; the stamps of its button events, in order."""
        self.send(line)
        stamps = []
        while True:
            reply = self.process.stdout.readline().strip()
            if reply == "done":
                return stamps
            if not reply:
                raise RuntimeError(f"the virtual pointer ended during {line!r} (status {self.process.poll()})")
            stamps.append(int(reply.split()[1]))

    def close(self):
        self.process.stdin.close()
        try:
            self.process.wait(timeout=5)
        finally:
            end(self.process)


# ---------------------------------------------------------------- what a test does on X

def visible_windows(name):
    """(id, x, y, width, height) of every mapped window with exactly this name."""
    found = run(["xdotool", "search", "--onlyvisible", "--name", f"^{re.escape(name)}$"])
    windows = []
    for wid in found.stdout.split():
        geometry = run(["xdotool", "getwindowgeometry", "--shell", wid]).stdout
        values = dict(line.split("=", 1) for line in geometry.split() if "=" in line)
        windows.append((int(wid), int(values["X"]), int(values["Y"]),
                        int(values["WIDTH"]), int(values["HEIGHT"])))
    # Qt keeps a tiny invisible helper window that may carry the same name.
    return [w for w in windows if w[3] > 10 and w[4] > 10]


def screenshot(path, box=None, window=None):
    """The display's root cropped to box (left, top, width, height), or one window with its
    frame; whether it was written."""
    if window is not None:
        command = ["import", "-window", str(window), "-frame", "-depth", "8", path]
    else:
        left, top, width, height = box
        command = ["import", "-window", "root", "-crop", f"{width}x{height}+{left}+{top}", "+repage",
                   "-depth", "8", path]
    return run(command, timeout=20).returncode == 0


def _x11():
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    return x11


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5)]


class _Event(ctypes.Union):
    _fields_ = [("xclient", _ClientMessage), ("pad", ctypes.c_long * 24)]


def request_close(window):
    """Asks the window to close as a window manager's close box does (WM_DELETE_WINDOW)."""
    x11 = _x11()
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.POINTER(_Event)]
    display = x11.XOpenDisplay(None)
    if not display:
        raise RuntimeError("cannot open the display to send the close request")
    event = _Event()
    event.xclient.type = 33  # ClientMessage
    event.xclient.window = window
    event.xclient.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
    event.xclient.format = 32
    event.xclient.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    event.xclient.data[1] = 0  # CurrentTime
    x11.XSendEvent(display, window, 0, 0, ctypes.byref(event))
    x11.XFlush(display)
    x11.XCloseDisplay(display)


class Pointer:
    """Real pointer events through XTest (the call xdotool makes), from this process, so
    that the time each is sent is known to a fraction of a millisecond."""

    def __init__(self, display_name):
        self.x11 = _x11()
        self.xtest = ctypes.CDLL("libXtst.so.6")
        self.xtest.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                                    ctypes.c_int, ctypes.c_ulong]
        self.xtest.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                                    ctypes.c_ulong]
        self.name = display_name
        self.connection = self.x11.XOpenDisplay(display_name.encode())
        if not self.connection:
            raise RuntimeError(f"cannot open display {display_name}")

    def move(self, x, y):
        self.xtest.XTestFakeMotionEvent(self.connection, -1, x, y, 0)
        self.x11.XSync(self.connection, 0)

    def button(self, down):
        """Sends a real button event and returns when it was sent (monotonic seconds)."""
        sent = time.monotonic()
        self.xtest.XTestFakeButtonEvent(self.connection, 1, 1 if down else 0, 0)
        self.x11.XFlush(self.connection)
        return sent


class ButtonTimes:
    """The X server's own time of every mouse button event, from XInput 2's raw events on
    the root window (any client may listen to those), in a thread with its own connection."""

    RAW_BUTTON_PRESS, RAW_BUTTON_RELEASE = 15, 16

    class EventMask(ctypes.Structure):
        _fields_ = [("deviceid", ctypes.c_int), ("mask_len", ctypes.c_int), ("mask", ctypes.c_void_p)]

    class Cookie(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("extension", ctypes.c_int), ("evtype", ctypes.c_int),
                    ("cookie", ctypes.c_uint), ("data", ctypes.c_void_p), ("pad", ctypes.c_long * 20)]

    class RawEvent(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("extension", ctypes.c_int), ("evtype", ctypes.c_int),
                    ("time", ctypes.c_ulong)]

    def __init__(self, display_name):
        self.x11 = _x11()
        self.xi = ctypes.CDLL("libXi.so.6")
        for name in ("XNextEvent", "XGetEventData", "XFreeEventData"):
            getattr(self.x11, name).argtypes = [ctypes.c_void_p, ctypes.c_void_p]
        self.x11.XQueryExtension.argtypes = [ctypes.c_void_p, ctypes.c_char_p] + [ctypes.POINTER(ctypes.c_int)] * 3
        self.x11.XPending.argtypes = [ctypes.c_void_p]
        self.xi.XIQueryVersion.argtypes = [ctypes.c_void_p] + [ctypes.POINTER(ctypes.c_int)] * 2
        self.xi.XISelectEvents.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_void_p, ctypes.c_int]
        self.connection = self.x11.XOpenDisplay(display_name.encode())
        opcode, first_event, first_error = ctypes.c_int(), ctypes.c_int(), ctypes.c_int()
        self.x11.XQueryExtension(self.connection, b"XInputExtension", ctypes.byref(opcode),
                                 ctypes.byref(first_event), ctypes.byref(first_error))
        self.opcode = opcode.value
        major, minor = ctypes.c_int(2), ctypes.c_int(2)
        self.xi.XIQueryVersion(self.connection, ctypes.byref(major), ctypes.byref(minor))
        bits = (ctypes.c_ubyte * 4)()
        bits[self.RAW_BUTTON_PRESS >> 3] |= 1 << (self.RAW_BUTTON_PRESS & 7)
        bits[self.RAW_BUTTON_RELEASE >> 3] |= 1 << (self.RAW_BUTTON_RELEASE & 7)
        mask = self.EventMask(1, 4, ctypes.cast(bits, ctypes.c_void_p))  # every master device
        self.xi.XISelectEvents(self.connection, self.x11.XDefaultRootWindow(self.connection),
                               ctypes.byref(mask), 1)
        self.x11.XFlush(self.connection)
        self.events = []  # (down, server time in ms)
        self.running = True
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def stop(self):
        """Closes the connection while the display is still there (Xlib ends a process
        whose connection breaks)."""
        self.running = False
        self.reader.join(timeout=2)
        self.x11.XCloseDisplay(self.connection)

    def _read(self):
        cookie = self.Cookie()
        while self.running:
            if not self.x11.XPending(self.connection):
                time.sleep(0.001)
                continue
            self.x11.XNextEvent(self.connection, ctypes.byref(cookie))
            if cookie.type != 35 or cookie.extension != self.opcode:  # GenericEvent
                continue
            if self.x11.XGetEventData(self.connection, ctypes.byref(cookie)):
                raw = ctypes.cast(cookie.data, ctypes.POINTER(self.RawEvent)).contents
                self.events.append((cookie.evtype == self.RAW_BUTTON_PRESS, raw.time & 0xFFFFFFFF))
                self.x11.XFreeEventData(self.connection, ctypes.byref(cookie))

    def holds(self):
        """Each press's length as the server timed it, in ms, in order."""
        found, down = [], None
        for pressed, when in list(self.events):
            if pressed:
                down = when
            elif down is not None:
                found.append((when - down) & 0xFFFFFFFF)
                down = None
        return found


def _x_server_pid(number):
    """The process answering on display number's abstract socket (what clients try first),
    or on its socket file; None when nothing answers."""
    for address in (f"\0/tmp/.X11-unix/X{number}", f"/tmp/.X11-unix/X{number}"):
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as probe:
            try:
                probe.connect(address)
            except OSError:
                continue
            credentials = probe.getsockopt(socket.SOL_SOCKET, socket.SO_PEERCRED, struct.calcsize("3i"))
            return struct.unpack("3i", credentials)[0]
    return None


def _x_answers(number):
    return _x_server_pid(number) is not None


def _read(path):
    try:
        with open(path, errors="replace") as text:
            return text.read()
    except OSError:
        return ""
