"""Figures of the program's audio output, each beside a reference measured in the same run.

  idle      CPU of the program over 30 s, idle on Xvfb, and its server's extra CPU (the server
            with our client minus a server with none); reference: FluidSynth's own pulseaudio
            driver at a 64-frame period (varnolet_reference_driver), and the server alone.
  click     a real X button press (XTest, the call xdotool makes) to the onset at the null
            sink's monitor (recorded asking for 1 ms, so the sink mixes at most 1 ms ahead):
            median and worst, and the first press after 10 s of silence; reference: the
            old driver's note-on to onset, measured the same way.
  load      2 minutes of presses while stress-ng keeps every core busy: the underflows the
            output counted, and runs of exact zeros inside the notes of the recording;
            reference: the old driver, playing notes on a second sink at the same time.
  restart   the server killed and started again: time until the program's stream is back
            and until the first press that sounds; reference: the old driver, on the same
            server at the same time.
  heard     heard length minus held length for holds of 62.5 ms to 2 s, and press to onset
            and release to note-off heard, with a soundfont whose one preset is a steady
            tone that starts and stops within a millisecond (tests/e2e/steady_tone_font.py,
            put in place of the system's in a mount namespace of the program's own): on a
            fresh program, then after two forced stalls of 150 ms and 15 s of quiet; on
            PulseAudio and on PipeWire; reference: the old driver playing the same holds.
  rapid     1,000 rapid holds with random gaps on the steady-tone soundfont, most of them while
            the output still plays out the last note (its tail state): the presses heard late
            (an onset more than 10 ms after the run's median).

Every server, display and client is started here and ended by its id. Figures are
printed, never asserted. Needs Debian's /usr/bin/python3 (numpy).
"""

import argparse
import ctypes
import fcntl
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from e2e_test import dropouts, visible_windows  # noqa: E402
from recording import RATE, MonitorRecorder, SampleStream, end  # noqa: E402
import steady_tone_font  # noqa: E402
from steady_tone_font import heard_span, with_font  # noqa: E402

COMMAND1_CENTRE = (32 + 129 // 2, 16 + 33 // 2)  # in the window's client area
processes = []


def start(args, env=None, log=None, stdout=None):
    process = subprocess.Popen(args, stdin=subprocess.DEVNULL, env=env,
                               stdout=stdout or (log or subprocess.DEVNULL),
                               stderr=log or subprocess.DEVNULL)
    processes.append(process)
    return process


def wait_for(probe, timeout, interval=0.02):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            value = probe()
        except Exception:
            value = None
        if value:
            return value
        time.sleep(interval)
    return None


def uptime():
    return subprocess.run(["uptime"], capture_output=True, text=True).stdout.strip()


# ---------------------------------------------------------------- processes and their cost

def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def context_switches(pid):
    """Voluntary and involuntary switches of every thread: about one per wakeup."""
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/status") as status:
                for line in status:
                    if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                        total += int(line.split()[-1])
        except FileNotFoundError:
            continue
    return total


def thread_policies(pid):
    """Each thread's name and scheduling: where the real-time priority went."""
    names = {0: "normal", 1: "FIFO", 2: "RR", 3: "batch", 5: "idle"}
    found = []
    for task in sorted(os.listdir(f"/proc/{pid}/task"), key=int):
        try:
            with open(f"/proc/{pid}/task/{task}/stat") as stat:
                text = stat.read()
        except FileNotFoundError:
            continue
        name = text[text.index("(") + 1:text.rindex(")")]
        fields = text.rsplit(")", 1)[1].split()
        policy, priority, nice = int(fields[38]), int(fields[37]), int(fields[16])
        kind = names.get(policy, str(policy))
        found.append(f"{name}{' (main)' if int(task) == pid else ''}: "
                     + (f"{kind} {priority}" if policy in (1, 2) else f"{kind}, nice {nice}"))
    return "; ".join(found)


class Cost:
    def __init__(self, pid):
        self.pid = pid
        self.cpu, self.switches, self.at = cpu_seconds(pid), context_switches(pid), time.monotonic()

    def figures(self):
        elapsed = time.monotonic() - self.at
        return ((cpu_seconds(self.pid) - self.cpu) / elapsed * 100.0,
                (context_switches(self.pid) - self.switches) / elapsed)


# ---------------------------------------------------------------- servers and the display

class Pulse:
    """A PulseAudio server of its own with null sinks, set up as a desktop's would be."""

    def __init__(self, root, name, sinks=("nullsink",), suspend_on_idle=False, pipe_sink=None):
        self.dir = os.path.join(root, name)
        os.makedirs(self.dir, exist_ok=True)
        self.sinks = sinks
        # A desktop's server suspends a sink nobody plays to after a few seconds.
        self.modules = ["module-suspend-on-idle timeout=5"] if suspend_on_idle else []
        # A sink that writes what it plays to a FIFO in real time, from the server's start.
        self.pipe = None
        if pipe_sink:
            self.pipe = os.path.join(self.dir, pipe_sink + ".fifo")
            os.mkfifo(self.pipe)
            self.modules.append(f"module-pipe-sink sink_name={pipe_sink} file={self.pipe} format=s16le "
                                f"rate={RATE} channels=1 use_system_clock_for_timing=yes")
        self.socket = os.path.join(self.dir, "native")
        with open(os.path.join(self.dir, "client.conf"), "w") as out:
            out.write("autospawn = no\n")
        self.env = dict(os.environ, PULSE_SERVER="unix:" + self.socket,
                        PULSE_CLIENTCONFIG=os.path.join(self.dir, "client.conf"),
                        PULSE_STATE_PATH=self.dir, PULSE_CONFIG_PATH=self.dir,
                        PULSE_COOKIE=os.path.join(self.dir, "cookie"), HOME=self.dir)
        self.env.pop("PULSE_SINK", None)
        self.process = None

    def start(self):
        loads = [f"--load=module-null-sink sink_name={sink} rate={RATE}" for sink in self.sinks]
        loads += [f"--load={module}" for module in self.modules]
        # Off the session bus, where only one PulseAudio can hold its name: several run here.
        self.process = start(["pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "-n",
                              "--use-pid-file=no", *loads,
                              f"--load=module-native-protocol-unix auth-anonymous=1 socket={self.socket}"],
                             env=dict(self.env, DBUS_SESSION_BUS_ADDRESS="disabled:"))
        ok = wait_for(lambda: subprocess.run(["pactl", "info"], env=self.env, capture_output=True,
                                             timeout=2, stdin=subprocess.DEVNULL).returncode == 0, 10)
        if not ok:
            raise RuntimeError("pulseaudio did not start")
        return time.monotonic()

    def client_env(self, sink):
        return dict(self.env, PULSE_SINK=sink)

    def stream_count(self):
        listing = subprocess.run(["pactl", "list", "short", "sink-inputs"], env=self.env,
                                 capture_output=True, text=True, timeout=2, stdin=subprocess.DEVNULL)
        return len([line for line in listing.stdout.splitlines() if line])

    def kill(self):
        self.process.send_signal(signal.SIGKILL)
        self.process.wait()


class PipeWire(Pulse):
    """A PipeWire server of its own with its PulseAudio service and null sinks."""

    def __init__(self, root, name, sinks=("nullsink",)):
        super().__init__(root, name, sinks)
        self.env.update(XDG_RUNTIME_DIR=self.dir, PIPEWIRE_RUNTIME_DIR=self.dir,
                        XDG_CONFIG_HOME=os.path.join(self.dir, "config"),
                        XDG_STATE_HOME=os.path.join(self.dir, "state"))
        self.socket = os.path.join(self.dir, "pulse", "native")
        self.env["PULSE_SERVER"] = "unix:" + self.socket
        self.helpers = []

    def start(self):
        for folder in ("config", "state"):
            os.makedirs(os.path.join(self.dir, folder), exist_ok=True)
        os.chmod(self.dir, 0o700)
        # WirePlumber, which links streams to sinks, needs a session bus.
        bus = os.path.join(self.dir, "bus")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + bus
        self.helpers = [start(["dbus-daemon", "--session", "--nofork", "--address=unix:path=" + bus], env=self.env)]
        wait_for(lambda: os.path.exists(bus), 5)
        self.process = start(["pipewire"], env=self.env)
        wait_for(lambda: os.path.exists(os.path.join(self.dir, "pipewire-0")), 5)
        self.helpers += [start(["wireplumber"], env=self.env), start(["pipewire-pulse"], env=self.env)]
        ok = wait_for(lambda: subprocess.run(["pactl", "info"], env=self.env, capture_output=True,
                                             timeout=2, stdin=subprocess.DEVNULL).returncode == 0, 10)
        if not ok:
            raise RuntimeError("pipewire-pulse did not start")
        for sink in self.sinks:
            subprocess.run(["pactl", "load-module", "module-null-sink", f"sink_name={sink}", f"rate={RATE}"],
                           env=self.env, capture_output=True, timeout=5, stdin=subprocess.DEVNULL)
        wait_for(lambda: all(f"{sink}.monitor" in subprocess.run(
            ["pactl", "list", "short", "sources"], env=self.env, capture_output=True, text=True, timeout=2,
            stdin=subprocess.DEVNULL).stdout for sink in self.sinks), 5)
        return time.monotonic()

    def stop(self):
        for process in (*reversed(self.helpers[1:]), self.process, self.helpers[0]):
            end(process)


class Display:
    def __init__(self, root):
        path = os.path.join(root, "display")
        with open(path, "w") as out:
            self.process = start(["Xvfb", "-displayfd", "1", "-screen", "0", "1024x768x24", "-dpi", "96",
                                  "-nolisten", "tcp", "-noreset"], stdout=out)
        number = wait_for(lambda: open(path).read().strip(), 10)
        if not number:
            raise RuntimeError("Xvfb did not start")
        self.name = ":" + number
        os.environ["DISPLAY"] = self.name
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.xtest = ctypes.CDLL("libXtst.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XFlush.argtypes = [ctypes.c_void_p]
        self.x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.xtest.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                                    ctypes.c_int, ctypes.c_ulong]
        self.xtest.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                                    ctypes.c_ulong]
        self.connection = self.x11.XOpenDisplay(self.name.encode())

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
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.xi = ctypes.CDLL("libXi.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        for name in ("XNextEvent", "XGetEventData", "XFreeEventData"):
            getattr(self.x11, name).argtypes = [ctypes.c_void_p, ctypes.c_void_p]
        self.x11.XQueryExtension.argtypes = [ctypes.c_void_p, ctypes.c_char_p] + [ctypes.POINTER(ctypes.c_int)] * 3
        self.x11.XFlush.argtypes = [ctypes.c_void_p]
        self.x11.XPending.argtypes = [ctypes.c_void_p]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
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


class Program:
    """The real program on the display, its press button under the pointer."""

    def __init__(self, path, env, display, log, font=None, accessible=False):
        env = dict(env, LANG="C.UTF-8", LC_ALL="C.UTF-8", QT_QPA_PLATFORM="xcb")
        if accessible:
            env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
        self.process = start(with_font([path], font), env=env, log=log)
        windows = wait_for(lambda: visible_windows("Quorvane"), 20)
        if not windows:
            raise RuntimeError("the program's window did not appear; see " + log.name)
        _, x, y, _, _ = windows[0]
        self.display = display
        display.move(x + COMMAND1_CENTRE[0], y + COMMAND1_CENTRE[1])

    def press(self, hold):
        at = self.display.button(True)
        time.sleep(hold)
        self.display.button(False)
        return at

    def hold(self, hold):
        """A hold of that length: when the button went down and when it came up."""
        down = self.display.button(True)
        time.sleep(max(down + hold - time.monotonic(), 0))
        return down, self.display.button(False)

    def stall(self, seconds):
        """Stops the program as a busy machine or a debugger would, then lets it go on."""
        self.process.send_signal(signal.SIGSTOP)
        time.sleep(seconds)
        self.process.send_signal(signal.SIGCONT)


class NotePlayer:
    """A note player of bench/ (note_schedule.h): it plays notes itself, when asked to."""

    def __init__(self, args, env, seconds, notes=None, font=None, key=None):
        args = [*args, "--seconds", str(seconds)]
        if notes:
            args += ["--notes", str(notes[0] * 1000), str(notes[1] * 1000)]
        if key is not None:
            args += ["--key", str(key)]
        self.process = start(with_font(args, font), env=env, stdout=subprocess.PIPE)
        self.note_ons, self.lines = [], []
        self.ready = threading.Event()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        if not self.ready.wait(10):
            raise RuntimeError(f"{args[0]} did not start")

    def _read(self):
        for line in self.process.stdout:
            words = line.decode().split()
            self.lines.append(line.decode().strip())
            if words == ["ready"]:
                self.ready.set()
            elif len(words) == 2 and words[0] == "note-on":
                self.note_ons.append(float(words[1]))

    def finish(self, timeout):
        self.process.wait(timeout=timeout)
        self.reader.join(timeout=5)


def Reference(path, env, seconds, notes=None, period=64, font=None, key=None):
    """The old path: FluidSynth's own pulseaudio driver thread at a 64-frame period."""
    return NotePlayer([path, "--period", str(period)], env, seconds, notes, font, key)


# ---------------------------------------------------------------- sound analysis

def played_at(reads, index):
    """When sample index was played, from the reads of a recording.

    A sample was played no later than any read that returned it, less the samples that
    came after it in that read. Taking the tightest such bound among the reads of the
    next half second places a sample to within a fraction of a millisecond, and stays
    right when the recorder, starved on a busy machine, lost data earlier on.
    """
    later = reads[(reads[:, 0] > index) & (reads[:, 1] <= reads[reads[:, 0] > index][0, 1] + 0.5)]
    return float(np.min(later[:, 1] - (later[:, 0] - index) / RATE))


def index_at(reads, when):
    """The sample played at a given time, from the reads around it."""
    guess = reads[np.argmin(np.abs(reads[:, 1] - when))]
    index = int(guess[0] - (guess[1] - when) * RATE)
    for _ in range(3):
        if index < 0 or index >= reads[-1, 0]:
            return index
        index += int(round((when - played_at(reads, index)) * RATE))
    return index


class Recorder(MonitorRecorder):
    """Records a sink's monitor; ended with the others should the run stop early."""

    def __init__(self, sink, env=None, latency_ms=5):
        super().__init__(sink, env, latency_ms)
        processes.append(self.process)

    def wait_running(self):
        return wait_for(lambda: self.frames > RATE // 10, 10)

    def stop(self, path=None):
        super().stop()
        if path:
            self.save(path)


class FifoRecorder(SampleStream):
    """Reads a pipe sink's FIFO: what the sink plays, from the moment the server starts,
    through restarts of the server (each new server opens the FIFO anew)."""

    def __init__(self, path):
        super().__init__()
        self.fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
        # The sink writes as far ahead as the pipe holds: keep that to one page (46 ms).
        fcntl.fcntl(self.fd, 1031, 4096)  # F_SETPIPE_SZ
        self.running = True
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        while self.running:
            try:
                data = os.read(self.fd, 65536)
            except BlockingIOError:
                data = None
            now = time.monotonic()
            if not data:  # nothing yet, or no server writing: look again shortly
                time.sleep(0.001)
                continue
            self.take(data, now)

    def stop(self, path=None):
        self.running = False
        time.sleep(0.01)
        os.close(self.fd)
        if path:
            self.save(path)


def onsets(recorder, pressed, threshold=0.1, look=0.3, before=0.02):
    """Delay from each press to the first sample above threshold x the note's peak; None if silent."""
    x, reads = recorder.recorded()
    delays = []
    for at in pressed:
        first = index_at(reads, at - before) if len(reads) else -1
        window = x[max(first, 0):first + int(look * RATE)]
        peak = float(np.max(np.abs(window))) if len(window) else 0.0
        if first < 0 or first + int(look * RATE) > len(x) or peak < 1e-3:
            delays.append(None)
            continue
        index = first + int(np.argmax(np.abs(window) > threshold * peak))
        delays.append(played_at(reads, index) - at)
    return delays


def gaps_inside_notes(recorder, pressed, hold):
    """Runs of exact zeros between each note's onset and its release: what underruns leave."""
    x, reads = recorder.recorded()
    found, notes = [], 0
    for at, delay in zip(pressed, onsets(recorder, pressed)):
        if delay is None:
            continue
        notes += 1
        begin = index_at(reads, at + delay + 0.01)
        stop = index_at(reads, at + hold)
        found += [length / RATE * 1000.0 for _, length in dropouts(x[begin:stop])]
    return notes, found


def heard_notes(recorder, holds, before=0.02):
    """For each (down, up) of a steady tone: press to onset, release to the end heard, and the
    length heard, in seconds, all read at half the tone's level; None where nothing sounded."""
    x, reads = recorder.recorded()
    level = steady_tone_font.tone_level(x)
    found = []
    for down, up in holds:
        first, last = index_at(reads, down - before), index_at(reads, up + 0.1)
        span = heard_span(level, first, last) if 0 <= first < last < len(level) else None
        if span is None:
            found.append(None)
            continue
        onset, offset = span
        found.append((played_at(reads, onset) - down, played_at(reads, offset) - up, (offset - onset) / RATE))
    return found


def spread(values, unit=1000.0):
    if not values:
        return "none heard"
    scaled = [v * unit for v in values]
    worst = max(scaled, key=abs)
    return f"median {np.median(scaled):+.1f}, worst {worst:+.1f} ms (n = {len(scaled)})"


def find_value_label(pid):
    """The value label of the program's window, through the accessibility bus; None without one."""
    try:
        import pyatspi
        from e2e_test import application, find
        app = wait_for(lambda: application(pid), 15, 0.2)
        frame = app and wait_for(lambda: find(app, name="Quorvane"), 10, 0.2)
        return frame and find(frame, pyatspi.ROLE_LABEL, description="押した長さの値")
    except Exception:
        return None


def read_value(label):
    if label is None:
        return None
    try:
        label.clear_cache()
        return int(label.name.strip())
    except Exception:
        return None


def verdict_errors(values, held_ms, tempo=120):
    """How far the length each verdict was judged from lies from the length the X server
    timed: the press value shown is tempo / seconds rounded, so a whole millisecond it came
    from is found exactly where the value is that fine (holds of a few hundred ms)."""
    errors = []
    for value, held in zip(values, held_ms):
        if value is None or held <= 0:
            continue
        judged = [ms for ms in range(max(held - 50, 1), held + 51) if round(tempo * 1000.0 / ms) == value]
        errors.append(min((ms - held for ms in judged), key=abs) if judged else None)
    known = [e for e in errors if e is not None]
    if not known:
        return f"not measured ({len(values)} verdicts read, {len(held_ms)} holds timed)"
    return (f"median {np.median(known):+.1f} ms, worst {max(known, key=abs):+d} ms over {len(known)} holds"
            + (f" ({len(errors) - len(known)} more than 50 ms off)" if len(known) < len(errors) else ""))


def summary(delays):
    heard = [d * 1000 for d in delays if d is not None]
    if not heard:
        return "no press sounded"
    silent = len(delays) - len(heard)
    return (f"median {np.median(heard):.1f} ms, worst {max(heard):.1f} ms, best {min(heard):.1f} ms "
            f"(n = {len(heard)}{f', {silent} silent' if silent else ''})")


# ---------------------------------------------------------------- the figures

def idle_figures(args, root, display):
    print(f"\n== Idle cost over {args.idle_seconds:.0f} s (five servers side by side) ==", flush=True)
    # A plain server keeps its sink running as long as a client is connected; a desktop's
    # also suspends a sink that nobody plays to. The old driver never stops playing.
    servers = {"alone": Pulse(root, "idle-alone"), "ours": Pulse(root, "idle-ours"),
               "old": Pulse(root, "idle-old"),
               "desktop alone": Pulse(root, "idle-desk-alone", suspend_on_idle=True),
               "desktop ours": Pulse(root, "idle-desk-ours", suspend_on_idle=True)}
    for server in servers.values():
        server.start()
    with open(os.path.join(args.artifacts, "idle-varnolet.log"), "wb") as log:
        program = Program(args.program, servers["ours"].client_env("nullsink"), display, log)
    with open(os.path.join(args.artifacts, "idle-varnolet-desktop.log"), "wb") as log:
        desktop_program = Program(args.program, servers["desktop ours"].client_env("nullsink"), display, log)
    reference = Reference(args.reference, servers["old"].client_env("nullsink"), args.idle_seconds + 30)
    time.sleep(7.0)  # start-up done, any first buffer played out, idle sinks suspended
    watched = {"program": program.process, "reference": reference.process,
               **{f"server {name}": server.process for name, server in servers.items()}}
    costs = {name: Cost(process.pid) for name, process in watched.items()}
    print(f"  load at start: {uptime()}")
    time.sleep(args.idle_seconds)
    figures = {name: cost.figures() for name, cost in costs.items()}
    print(f"  load at end:   {uptime()}")
    for name, (cpu, wakeups) in figures.items():
        print(f"  {name:<22} {cpu:6.2f} % of one core   {wakeups:8.0f} context switches/s")
    cpu = {name: figure[0] for name, figure in figures.items()}
    print(f"  program:  {cpu['program']:.2f} % of one core    "
          f"reference (FluidSynth pulseaudio driver, period 64): {cpu['reference']:.2f} %   goal <= 1 %")
    print(f"  server's extra CPU, plain server: with the program {cpu['server ours'] - cpu['server alone']:+.2f} %, "
          f"with the reference {cpu['server old'] - cpu['server alone']:+.2f} % "
          f"(server alone {cpu['server alone']:.2f} %)   goal <= 1 %")
    print(f"  server's extra CPU, server that suspends idle sinks: with the program "
          f"{cpu['server desktop ours'] - cpu['server desktop alone']:+.2f} % "
          f"(server alone {cpu['server desktop alone']:.2f} %)")
    for process in (program.process, desktop_program.process, reference.process,
                    *(server.process for server in servers.values())):
        end(process)


def click_figures(args, root, display):
    print(f"\n== Click to sound: {args.presses} presses, then {args.silent_presses} after 10 s of silence ==",
          flush=True)
    server = Pulse(root, "click", sinks=("ours", "old"))
    server.start()
    # The null sink mixes ahead by the smallest latency asked of it, and its monitor
    # shows a sound when it is mixed: a recorder asking for 1 ms keeps that to 1 ms.
    keeper = start(["parec", "--latency-msec=5", "-d", "ours.monitor", "--raw"], env=server.env)
    recorder = Recorder("ours", server.env, latency_ms=1)
    recorder.wait_running()
    with open(os.path.join(args.artifacts, "click-varnolet.log"), "wb") as log:
        program = Program(args.program, server.client_env("ours"), display, log)
    print(f"  load: {uptime()}")
    time.sleep(1.0)
    pressed = []
    for _ in range(args.presses):
        pressed.append(program.press(0.1))
        time.sleep(1.1)
    after_silence = []
    for _ in range(args.silent_presses):
        time.sleep(10.0)
        after_silence.append(program.press(0.1))
    time.sleep(1.0)
    delays, silent_delays = onsets(recorder, pressed), onsets(recorder, after_silence)
    loose = onsets(recorder, pressed + after_silence, threshold=0.01)
    recorder.stop(os.path.join(args.artifacts, "click-varnolet.wav"))
    end(program.process)
    end(keeper)

    keeper = start(["parec", "--latency-msec=5", "-d", "old.monitor", "--raw"], env=server.env)
    recorder = Recorder("old", server.env, latency_ms=1)
    recorder.wait_running()
    reference = Reference(args.reference, server.client_env("old"), args.presses * 1.2 + 2,
                          notes=(1.2, 0.1))
    reference.finish(args.presses * 1.2 + 30)
    time.sleep(0.5)
    reference_delays = onsets(recorder, reference.note_ons)
    recorder.stop(os.path.join(args.artifacts, "click-reference.wav"))
    end(keeper)
    end(server.process)
    print(f"  load: {uptime()}")
    print(f"  program, X button event to onset (10 % of peak): {summary(delays)}   goal median <= 5, worst <= 10 ms")
    print(f"  program, first press after 10 s of silence:      {summary(silent_delays)}")
    print(f"  program, all presses, onset at 1 % of peak:       {summary(loose)}")
    print(f"  reference, note-on to onset (FluidSynth pulseaudio driver, period 64, no X and no window): "
          f"{summary(reference_delays)}")


def load_figures(args, root, display):
    print(f"\n== Underruns: {args.load_seconds:.0f} s of presses while stress-ng keeps "
          f"{os.cpu_count()} cores busy ==", flush=True)
    sinks = ("ours", "library", "old")
    server = Pulse(root, "load", sinks=sinks)
    server.start()
    recorders = {sink: Recorder(sink, server.env) for sink in sinks}
    for recorder in recorders.values():
        recorder.wait_running()
    log = open(os.path.join(args.artifacts, "load-varnolet.log"), "wb")
    program = Program(args.program, server.client_env("ours"), display, log, accessible=True)
    value_label = find_value_label(program.process.pid)
    times = ButtonTimes(display.name)
    time.sleep(1.0)
    stress = start(["stress-ng", "--cpu", str(os.cpu_count()), "--timeout", f"{args.load_seconds + 15:.0f}s"])
    time.sleep(2.0)
    print(f"  load after 2 s of stress: {uptime()}")
    print(f"  program's threads: {thread_policies(program.process.pid)}")
    print(f"  server's threads: {thread_policies(server.process.pid)}")
    interval, hold = 0.8, 0.3
    reference = Reference(args.reference, server.client_env("old"), args.load_seconds, notes=(interval, hold))
    player = None
    if os.access(args.player, os.X_OK):
        player = NotePlayer([args.player], server.client_env("library"), args.load_seconds, notes=(interval, hold))
    if player:
        time.sleep(1.0)
        print(f"  output player's threads: {thread_policies(player.process.pid)}")
    pressed, values = [], []
    finish = time.monotonic() + args.load_seconds
    while time.monotonic() + interval < finish:
        pressed.append(program.press(hold))
        time.sleep(interval - hold)
        values.append(read_value(value_label))
    reference.finish(60)
    if player:
        player.finish(60)
    print(f"  load at the end: {uptime()}")
    end(stress)
    time.sleep(1.0)
    found = {"ours": gaps_inside_notes(recorders["ours"], pressed, hold),
             "old": gaps_inside_notes(recorders["old"], reference.note_ons, hold)}
    if player:
        found["library"] = gaps_inside_notes(recorders["library"], player.note_ons, hold)
    for sink, recorder in recorders.items():
        recorder.stop(os.path.join(args.artifacts, f"load-{sink}.wav"))
    end(program.process)
    log.close()
    end(server.process)
    labels = {"ours": "program (X presses)", "library": "output player (the device, in-process)",
              "old": "reference (FluidSynth pulseaudio driver, period 64)"}
    for sink, (notes, gaps) in found.items():
        longest = f", longest {max(gaps):.1f} ms" if gaps else ""
        print(f"  {labels[sink]}: {len(gaps)} run(s) of exact zeros inside {notes} notes{longest}   goal 0")
    times.stop()
    print("  program's verdicts against the X server's times of the button events: "
          + verdict_errors(values, times.holds()) + "   goal worst <= 1 ms")
    counters = [line for line in (player.lines if player else []) if line.startswith("counters")]
    print("  output player's own counters: " + (counters[-1] if counters else
          "none (no output player, or it printed no counters)"))


def restart_figures(args, root, display):
    print("\n== Server restart to sound ==", flush=True)
    # The program plays into a pipe sink, which is recorded from the moment a server
    # starts; the reference plays on a null sink of the same server.
    server = Pulse(root, "restart", sinks=("old",), pipe_sink="ours")
    recorder = FifoRecorder(server.pipe)
    server.start()
    with open(os.path.join(args.artifacts, "restart-varnolet.log"), "wb") as log:
        program = Program(args.program, server.client_env("ours"), display, log)
    reference = Reference(args.reference, server.client_env("old"), 120, notes=(0.25, 0.1))
    time.sleep(1.0)
    before_press = program.press(0.05)
    time.sleep(1.0)
    before = onsets(recorder, [before_press], look=0.2, before=0.06)
    print(f"  load: {uptime()}")
    server.kill()
    time.sleep(1.0)
    started = time.monotonic()
    ready = server.start()
    back = []

    def watch():
        found = wait_for(lambda: server.stream_count() >= 1, 10, 0.01)
        back.append(time.monotonic() - ready if found else None)
    watcher = threading.Thread(target=watch, daemon=True)
    watcher.start()
    old_recorder = Recorder("old", server.env)
    pressed = []
    while time.monotonic() < ready + 10.0:
        pressed.append(program.press(0.05))
        time.sleep(0.05)
        if len(pressed) >= 3 and any(d is not None for d in onsets(recorder, pressed[-3:-1], look=0.15, before=0.06)):
            break
    watcher.join()
    time.sleep(max(1.0, ready + 3.5 - time.monotonic()))  # the reference has had 3 s to come back
    delays = onsets(recorder, pressed, look=0.15, before=0.06)
    first = next(((at, d) for at, d in zip(pressed, delays) if d is not None), None)
    since = [at for at in reference.note_ons if ready + 0.5 < at < ready + 3.0]
    old_delays = onsets(old_recorder, since, look=0.2)
    old_recorder.stop()
    recorder.stop(os.path.join(args.artifacts, "restart-varnolet.wav"))
    end(program.process)
    end(reference.process)
    end(server.process)
    print(f"  server answered {(ready - started) * 1000:.0f} ms after it was started; "
          f"a press before the kill sounded "
          + (f"{before[0] * 1000:.0f} ms after its button event" if before[0] is not None else "not at all"))
    print(f"  program: its stream back on the server "
          f"{'%.0f ms' % (back[0] * 1000) if back and back[0] is not None else 'never (10 s)'} after the "
          f"server answered")
    if first:
        index = pressed.index(first[0])
        print(f"  program: first press that sounds {(first[0] + first[1] - ready) * 1000:.0f} ms after the server "
              f"answered (press {index + 1}, one every 100 ms from {(pressed[0] - ready) * 1000:.0f} ms; "
              f"onset {first[1] * 1000:.0f} ms after its button event, to within the 46 ms the pipe sink writes ahead)")
    else:
        print(f"  program: no press sounded in the 10 s after the server answered ({len(pressed)} presses)")
    heard = sum(d is not None for d in old_delays)
    print(f"  reference (old driver): {heard} of the {len(since)} notes it played from 0.5 to 3 s after the "
          f"server answered sounded")


HOLDS = (0.0625, 0.125, 0.25, 0.5, 1.0, 2.0)


def hold_series(program, repeats, gap=0.4):
    """Every hold length repeats times, shuffled, one at a time."""
    order = [hold for hold in HOLDS for _ in range(repeats)]
    np.random.default_rng(16).shuffle(order)
    held = []
    for hold in order:
        held.append((hold, *program.hold(hold)))
        time.sleep(gap)
    return held


def print_heard(label, recorder, held):
    notes = heard_notes(recorder, [(down, up) for _, down, up in held])
    by_hold = {}
    for (hold, down, up), note in zip(held, notes):
        if note:
            by_hold.setdefault(hold, []).append(note[2] - (up - down))
    heard = [note for note in notes if note]
    print(f"  {label}:")
    print(f"    press -> onset {spread([n[0] for n in heard])};   release -> end heard {spread([n[1] for n in heard])}"
          f"   goal median <= 3, worst <= 8 ms")
    for hold in HOLDS:
        print(f"    heard - held, hold {hold * 1000:6.1f} ms: {spread(by_hold.get(hold, []))}")
    every = [value for values in by_hold.values() for value in values]
    print(f"    heard - held, all holds: {spread(every)}   goal |median| <= 2, worst <= 5 ms"
          + (f"   ({len(notes) - len(heard)} silent)" if len(heard) < len(notes) else ""))


def reference_heard(args, server, sink, font, recorder, repeats, gap=0.4):
    """The old driver holding the same lengths, from the note-on times it prints."""
    held = []
    for hold in HOLDS:
        reference = Reference(args.reference, server.client_env(sink), repeats * (hold + gap) + 0.6,
                              notes=(hold + gap, hold), font=font, key=steady_tone_font.ROOT_KEY)
        reference.finish(repeats * (hold + gap) + 30)
        held += [(hold, at, at + hold) for at in reference.note_ons]
    time.sleep(0.3)
    print_heard("reference (FluidSynth pulseaudio driver, period 64; its own clock, no X and no window)",
                recorder, held)


def heard_figures(args, root, display):
    font = steady_tone_font.write(os.path.join(root, "steady.sf2"))
    for kind, Server in (("PulseAudio", Pulse), ("PipeWire", PipeWire)):
        print(f"\n== Heard length on {kind}: holds of {', '.join(f'{h * 1000:g}' for h in HOLDS)} ms, "
              f"{args.repeats} each, steady-tone soundfont ==", flush=True)
        server = Server(root, "heard-" + kind.lower(), sinks=("ours", "old"))
        server.start()
        # A recorder asking for 1 ms keeps the null sink mixing at most that far ahead, as
        # in the click figures; the heard length does not depend on it.
        recorders = {sink: Recorder(sink, server.env, latency_ms=1) for sink in ("ours", "old")}
        for recorder in recorders.values():
            recorder.wait_running()
        with open(os.path.join(args.artifacts, f"heard-{kind.lower()}-varnolet.log"), "wb") as log:
            program = Program(args.program, server.client_env("ours"), display, log, font=font)
        time.sleep(1.0)
        print(f"  load: {uptime()}")
        fresh = hold_series(program, args.repeats)
        # Two stalls while a note sounds: the server runs dry twice.
        display.button(True)
        for _ in range(2):
            time.sleep(0.3)
            program.stall(0.15)
        time.sleep(0.3)
        grown = buffer_latency(server)
        display.button(False)
        time.sleep(1.0)
        time.sleep(args.quiet_seconds)
        print(f"  load: {uptime()}")
        after = hold_series(program, args.repeats)
        display.button(True)
        time.sleep(0.3)
        quiet_latency = buffer_latency(server)
        display.button(False)
        time.sleep(0.5)
        print_heard("program, fresh (X button events)", recorders["ours"], fresh)
        print_heard(f"program, after two stalls of 150 ms and {args.quiet_seconds:.0f} s of quiet",
                    recorders["ours"], after)
        print(f"  program's stream, sounding, right after the stalls: {grown}; during the last hold after the "
              f"quiet spell: {quiet_latency}")
        end(program.process)
        reference_heard(args, server, "old", font, recorders["old"], args.repeats)
        for sink, recorder in recorders.items():
            recorder.stop(os.path.join(args.artifacts, f"heard-{kind.lower()}-{sink}.wav"))
        if isinstance(server, PipeWire):
            server.stop()
        else:
            end(server.process)


def buffer_latency(server):
    """The program's stream's buffer and sink latency, as the server reports them."""
    listing = subprocess.run(["pactl", "list", "sink-inputs"], env=server.env, capture_output=True, text=True,
                             timeout=5, stdin=subprocess.DEVNULL).stdout
    found = [line.strip() for line in listing.splitlines() if "Latency" in line]
    return "; ".join(found) if found else "not reported"


def rapid_figures(args, root, display):
    print(f"\n== {args.rapid_holds} rapid holds (30-90 ms, gaps of 10-120 ms), steady-tone soundfont ==", flush=True)
    font = steady_tone_font.write(os.path.join(root, "steady-rapid.sf2"))
    server = Pulse(root, "rapid", sinks=("ours",))
    server.start()
    keeper = start(["parec", "--latency-msec=5", "-d", "ours.monitor", "--raw"], env=server.env)
    recorder = Recorder("ours", server.env, latency_ms=1)
    recorder.wait_running()
    with open(os.path.join(args.artifacts, "rapid-varnolet.log"), "wb") as log:
        program = Program(args.program, server.client_env("ours"), display, log, font=font)
    time.sleep(1.0)
    print(f"  load: {uptime()}")
    rng = np.random.default_rng(1000)
    holds = []
    for _ in range(args.rapid_holds):
        holds.append(program.hold(rng.uniform(0.03, 0.09)))
        time.sleep(rng.uniform(0.01, 0.12))
    time.sleep(1.0)
    print(f"  load: {uptime()}")
    notes = heard_notes(recorder, holds, before=0.0)  # the last note may end just before
    recorder.stop(os.path.join(args.artifacts, "rapid-varnolet.wav"))
    end(program.process)
    end(keeper)
    end(server.process)
    delays = [note[0] for note in notes if note]
    median = float(np.median(delays)) if delays else 0.0
    late = [d for d in delays if d > median + 0.010]
    print(f"  press -> onset: {summary(delays)}")
    print(f"  presses heard late (onset more than 10 ms after the median): {len(late)} of {len(holds)}"
          + (f", latest {max(late) * 1000:.1f} ms" if late else "") + "   goal 0")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", required=True)
    parser.add_argument("--reference", required=True, help="varnolet_reference_driver")
    parser.add_argument("--player", default="", help="varnolet_output_player (for the output's counters)")
    parser.add_argument("--artifacts", required=True)
    parser.add_argument("--only", default="idle,click,load,restart,heard,rapid",
                        help="comma-separated figures to measure (idle, click, load, restart, heard, rapid)")
    parser.add_argument("--idle-seconds", type=float, default=30.0)
    parser.add_argument("--load-seconds", type=float, default=120.0)
    parser.add_argument("--presses", type=int, default=20)
    parser.add_argument("--silent-presses", type=int, default=3)
    parser.add_argument("--repeats", type=int, default=5, help="holds of each length in the heard figures")
    parser.add_argument("--quiet-seconds", type=float, default=15.0)
    parser.add_argument("--rapid-holds", type=int, default=1000)
    args = parser.parse_args()
    chosen = [name for name in args.only.split(",") if name]
    figures = {"idle": idle_figures, "click": click_figures, "load": load_figures, "restart": restart_figures,
               "heard": heard_figures, "rapid": rapid_figures}
    unknown = [name for name in chosen if name not in figures]
    if unknown:
        parser.error(f"unknown figure(s): {', '.join(unknown)}")
    for tool in ("pulseaudio", "pactl", "parec", "Xvfb", "stress-ng"):
        if not shutil.which(tool):
            parser.error(f"missing {tool} (scripts/install-deps.sh test)")
    os.makedirs(args.artifacts, exist_ok=True)

    root = tempfile.mkdtemp(prefix="varnolet-bench-")
    os.chmod(root, 0o700)
    os.environ["XDG_RUNTIME_DIR"] = root
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    try:
        display = Display(root)
        for name in chosen:
            try:
                figures[name](args, root, display)
            except Exception as error:  # one figure missing does not lose the others
                print(f"  {name}: could not be measured: {error}", flush=True)
    finally:
        for process in reversed(processes):
            end(process)
        shutil.rmtree(root, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
