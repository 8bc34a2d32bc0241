"""Drives the real program with real mouse events and checks what it shows and plays.

Run by run_e2e.sh, which provides the display, the audio server with its null sink and
the accessibility bus. Needs Debian's /usr/bin/python3 (gi, pyatspi, numpy).
"""

import argparse
import ctypes
import os
import re
import signal
import subprocess
import sys
import time
import traceback

import numpy as np
import pyatspi
from gi.repository import Atspi, GLib

from recording import RATE, MonitorRecorder

TEMPO = 120
WINDOW_SIZE = (466, 281)

# Pixel rectangles (left, top, width, height) of the client area, from the twips of the design.
LAYOUT = {
    "Command1": (32, 16, 129, 33),
    "Picture1": (32, 112, 321, 145),
    "Combo1": (176, 24, 137, 20),
    "Option1": (360, 24, 97, 25),
    "Option2": (360, 56, 105, 41),
    "Text1": (176, 64, 137, 18),
    "Command2": (32, 64, 129, 17),
    "VScroll1": (296, 64, 17, 17),
    "Label2": (368, 136, 73, 73),
}
# How each control is found on the accessibility bus: role and name.
ACCESSIBLE = {
    "Command1": (pyatspi.ROLE_PUSH_BUTTON, "押し続けながら音の長さを知る"),
    "Picture1": (None, "判定結果"),
    "Combo1": (pyatspi.ROLE_COMBO_BOX, None),
    "Option1": (pyatspi.ROLE_RADIO_BUTTON, "イタリア語"),
    "Option2": (pyatspi.ROLE_RADIO_BUTTON, "英語"),
    "Text1": (pyatspi.ROLE_TEXT, "テンポ"),
    "Command2": (pyatspi.ROLE_PUSH_BUTTON, "テンポを変える"),
    "VScroll1": (pyatspi.ROLE_SCROLL_BAR, "テンポを増減"),
}
# Radio buttons report only their clickable part, which lies inside the control.
CONTAINED_ONLY = {"Option1", "Option2"}

OPEN_FAILURE_TEXT = "MIDI出力デバイスが開けません。"
# A text box's context menu as Qt's Japanese translation words it (the shortcuts after a tab
# left out).
QT_MENU_JA = ["元に戻す(U)", "やり直す(R)", "切り取り(T)", "コピー(C)", "貼り付け(P)", "削除", "すべてを選択"]
FIRST_LINE = "クリックされた長さはテンポ"
NOTE_NAMES = [
    (7, "４小節全音符"), (15, "３小節全音符"), (30, "２小節全音符"), (60, "全音符"),
    (90, "付点全音符"), (120, "２分音符"), (180, "付点２分音符"), (240, "４分音符"),
    (360, "付点４分音符"), (480, "８分音符"), (720, "付点８分音符"), (960, "１６分音符"),
    (1440, "付点１６分音符"), (1920, "３２分音符"),
]

# Holds whose verdict row stays the same over a few tens of milliseconds of jitter.
HOLDS = [
    {"pitch": "A3", "position": 9, "seconds": 0.55},
    {"pitch": "C4", "position": 12, "seconds": 1.10},
]


class Fatal(Exception):
    """A step the rest of the run depends on went wrong."""


class Checks:
    def __init__(self):
        self.failed = []

    def check(self, name, ok, detail=""):
        print(f"{'PASS' if ok else 'FAIL'}: {name}{': ' + detail if detail else ''}", flush=True)
        if not ok:
            self.failed.append(name)
        return ok

    def require(self, name, ok, detail=""):
        if not self.check(name, ok, detail):
            raise Fatal(name)

    def report(self, title=""):
        """Prints the outcome of the run; returns its exit status."""
        lead = f"{title}: " if title else ""
        if self.failed:
            print(f"\n{lead}{len(self.failed)} check(s) failed: " + "; ".join(self.failed))
            return 1
        print(f"\n{lead}all checks passed")
        return 0


def limit_time(seconds):
    """Ends a run that hangs as a failed step, and gives the accessibility bus's calls time
    enough on a busy machine."""
    def out_of_time(*_):
        raise Fatal("out of time")
    signal.signal(signal.SIGALRM, out_of_time)
    signal.alarm(seconds)
    Atspi.set_timeout(3000, 10000)


def run(args, timeout=10, **kwargs):
    return subprocess.run(args, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                          timeout=timeout, **kwargs)


def wait_for(what, probe, timeout, interval=0.05):
    """Polls probe until it returns something truthy; None after the timeout."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            value = probe()
        except Exception:  # the bus or the window may not be there yet
            value = None
        if value:
            return value
        if time.monotonic() > deadline:
            print(f"  (gave up waiting for {what} after {timeout} s)", flush=True)
            return None
        time.sleep(interval)


def exit_status(process, timeout=10):
    """The process's exit status, or None while it still runs after the timeout."""
    try:
        return process.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        return None


def round_half_even(x):
    return int(round(x))  # Python rounds halves to the even neighbour


def press_value(tempo, milliseconds):
    return round_half_even(tempo / (milliseconds / 1000.0))


def note_name(value):
    for threshold, name in NOTE_NAMES:
        if threshold >= value:
            return name
    return None


def key_frequency(key):
    return 440.0 * 2.0 ** ((key - 69) / 12.0)


# ---------------------------------------------------------------- recorder

class Recorder(MonitorRecorder):
    """Records the sink's monitor all through the run and maps samples to the monotonic clock."""

    def wait_running(self, timeout=5):
        return wait_for("the recorder's first samples", lambda: self.frames > RATE // 10, timeout)

    def samples(self):
        """The samples so far, and when sample 0 was captured."""
        x, reads = self.recorded()
        # The read with the least delay tells when sample 0 was captured.
        start = float(np.min(reads[:, 1] - reads[:, 0] / RATE)) if len(reads) else float("inf")
        return x, start


# ---------------------------------------------------------------- sound analysis

def db(x):
    return 20.0 * np.log10(np.maximum(x, 1e-12))


def level(x):
    """RMS level of x in dBFS; -240 for no samples at all."""
    return db(np.sqrt(np.mean(x ** 2))) if len(x) else -240.0


def envelope(x, window=220, hop=44):
    """RMS level in dB over 5 ms windows every 1 ms; returns (start sample of each window, dB)."""
    if len(x) < window:
        return np.array([], dtype=int), np.array([])
    power = np.concatenate(([0.0], np.cumsum(x * x)))
    starts = np.arange(0, len(x) - window + 1, hop)
    rms = np.sqrt((power[starts + window] - power[starts]) / window)
    return starts, db(rms)


def running_slopes(times, levels, count):
    """Least-squares slope of every run of count consecutive points (dB per second)."""
    def sums(values):
        return np.concatenate(([0.0], np.cumsum(values)))
    st, sl, stt, stl = sums(times), sums(levels), sums(times * times), sums(times * levels)
    i = np.arange(len(times) - count + 1)
    t, l = st[i + count] - st[i], sl[i + count] - sl[i]
    tt, tl = stt[i + count] - stt[i], stl[i + count] - stl[i]
    return (count * tl - t * l) / (count * tt - t * t)


def release_start(times, levels, step=0.001):
    """When a held note's slow fade turns into the fast fall of its release, in seconds.

    A piano note fades while held, fast in its first 200 ms, and beats between its partials
    make bumps; its release falls several times faster. The release is found as the first
    sharp bend downward followed by a real fall, and placed by fitting two joined lines.
    """
    levels = np.maximum(levels, np.max(levels) - 80.0)
    # A running median keeps the bend into the release but drops short dropouts and clicks.
    half = int(0.025 / step)
    padded = np.concatenate((np.full(half, levels[0]), levels, np.full(half, levels[-1])))
    levels = np.median(np.lib.stride_tricks.sliding_window_view(padded, 2 * half + 1), axis=1)
    before, after, fall_span = int(0.15 / step), int(0.05 / step), int(0.2 / step)
    k = np.arange(before, len(times) - max(after, fall_span))
    if len(k) == 0:
        return None
    bend = running_slopes(times, levels, before)[k - before] - running_slopes(times, levels, after)[k]
    fall = levels[k] - levels[k + fall_span]
    candidates = np.nonzero((bend > 40.0) & (fall > 10.0) & (times[k] > 0.2))[0]
    if len(candidates) == 0:
        return None
    # Beats make the first bend land up to 150 ms off; the joint of the best fit does not.
    first = k[candidates[0]]
    low, high = max(first - int(0.3 / step), 0), first + int(0.2 / step)
    t, level = times[low:high], levels[low:high]
    best = None
    for joint in times[max(first - int(0.15 / step), low + 10):first + int(0.15 / step)]:
        basis = np.stack([np.ones_like(t), np.minimum(t - joint, 0), np.maximum(t - joint, 0)], 1)
        coefficients = np.linalg.lstsq(basis, level, rcond=None)[0]
        error = float(np.sum((basis @ coefficients - level) ** 2))
        if best is None or error < best[0]:
            best = (error, joint)
    return best[1]


def dropouts(x, shortest=8):
    """(start, length) of every run of at least shortest exact zeros: what an underrun leaves."""
    zero = np.concatenate(([False], x == 0.0, [False]))
    edges = np.flatnonzero(np.diff(zero.astype(np.int8)))
    starts, ends = edges[0::2], edges[1::2]
    keep = ends - starts >= shortest
    return list(zip(starts[keep].tolist(), (ends - starts)[keep].tolist()))


def longest_clean_stretch(x):
    """The longest part of x with no dropout in it, so that a gap cannot smear the pitch."""
    bounds = [0]
    for start, length in dropouts(x):
        bounds += [start, start + length]
    bounds.append(len(x))
    pieces = [(bounds[i + 1] - bounds[i], bounds[i]) for i in range(0, len(bounds), 2)]
    length, start = max(pieces)
    return x[start:start + length]


def strongest_frequency(x):
    windowed = x * np.hanning(len(x))
    size = 1 << int(np.ceil(np.log2(len(x) * 8)))
    spectrum = np.abs(np.fft.rfft(windowed, size))
    low = int(50 * size / RATE)
    k = low + int(np.argmax(spectrum[low:]))
    # A parabola through the peak and its neighbours places it between bins.
    a, b, c = np.log(spectrum[k - 1:k + 2] + 1e-20)
    shift = 0.5 * (a - c) / (a - 2 * b + c)
    return (k + shift) * RATE / size


def analyse_hold(checks, recorder, label, pressed_at, hold, key):
    """Checks that the key sounded from the press for about the hold, and then stopped."""
    time.sleep(1.6)  # the release tail and the silence after it
    x, start = recorder.samples()
    origin = int((pressed_at - 0.3 - start) * RATE)
    end = int((pressed_at + hold + 1.5 - start) * RATE)
    if origin < 0 or end > len(x):
        checks.check(f"{label}: recording covers the hold", False,
                     f"recorded {len(x) / RATE:.2f} s, needed {origin / RATE:.2f}..{end / RATE:.2f} s")
        return None
    part = x[origin:end]
    peak = float(np.max(np.abs(part)))
    if not checks.check(f"{label}: something sounded", peak > 1e-3, f"peak {db(peak):.1f} dBFS"):
        return None
    onset_index = int(np.argmax(np.abs(part) > 0.1 * peak))
    onset = (origin + onset_index) / RATE + start
    latency = onset - pressed_at
    before = part[:max(onset_index - int(0.005 * RATE), 1)]
    checks.check(f"{label}: silent before the press", level(before) < db(peak) - 60,
                 f"{level(before):.1f} dBFS before, peak {db(peak):.1f} dBFS")
    checks.check(f"{label}: sound starts with the press", -0.005 <= latency <= 0.1,
                 f"onset {latency * 1000:.1f} ms after the mouse-down command started")

    starts, levels = envelope(part[onset_index:])
    times = starts / RATE
    peak_level = float(np.max(levels))
    sounding = release_start(times, levels)
    if not checks.check(f"{label}: the note is released", sounding is not None,
                        "" if sounding is not None else "found no fast fall of the level"):
        return None
    if not checks.check(f"{label}: sounds about as long as the hold", abs(sounding - hold) <= 0.04,
                        f"sounded {sounding * 1000:.1f} ms for a hold of {hold * 1000:.0f} ms"):
        print("  level (ms after onset: dB): " + " ".join(
            f"{t * 1000:.0f}:{level:.0f}" for t, level in zip(times[::20], levels[::20])
            if t < hold + 0.5))

    tail = np.nonzero((times > sounding) & (levels < peak_level - 60))[0]
    tail_end = times[tail[0]] if len(tail) else float("inf")
    checks.check(f"{label}: release tail dies away", tail_end - sounding <= 1.0,
                 f"60 dB down {(tail_end - sounding) * 1000:.0f} ms after the release began")
    after = part[onset_index + int((sounding + 1.0) * RATE):]
    after_level = level(after)
    checks.check(f"{label}: silence afterwards", len(after) > RATE // 10 and after_level < db(peak) - 60,
                 f"{after_level:.1f} dBFS over the {len(after) / RATE:.2f} s from 1 s after the release")

    steady = part[onset_index + int(0.03 * RATE):onset_index + int((sounding - 0.01) * RATE)]
    gaps = dropouts(steady)
    if gaps:
        print(f"  {label}: {len(gaps)} dropout(s) mid-note, longest "
              f"{max(length for _, length in gaps) / RATE * 1000:.1f} ms; pitch taken without them")
    frequency = strongest_frequency(longest_clean_stretch(steady))
    expected = key_frequency(key)
    # Neighbouring keys lie 100 cents away; the piano's chorus and beats move the peak a little.
    cents = 1200.0 * np.log2(frequency / expected)
    checks.check(f"{label}: pitch is key {key}", abs(cents) <= 20.0,
                 f"strongest {frequency:.2f} Hz, expected {expected:.2f} Hz ({cents:+.1f} cents)")
    return {"pressed_at": pressed_at - start, "latency": latency, "sounding": sounding,
            "frequency": frequency, "peak_dbfs": db(peak), "tail": tail_end - sounding}


# ---------------------------------------------------------------- X11 and accessibility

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


class XClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [("xclient", XClientMessage), ("pad", ctypes.c_long * 24)]


def request_close(window):
    """Asks the window to close as a window manager's close box does (WM_DELETE_WINDOW)."""
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.POINTER(XEvent)]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(None)
    if not display:
        raise Fatal("cannot open the display to send the close request")
    event = XEvent()
    event.xclient.type = 33  # ClientMessage
    event.xclient.window = window
    event.xclient.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
    event.xclient.format = 32
    event.xclient.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    event.xclient.data[1] = 0  # CurrentTime
    x11.XSendEvent(display, window, 0, 0, ctypes.byref(event))
    x11.XFlush(display)
    x11.XCloseDisplay(display)


def application(pid):
    for app in pyatspi.Registry.getDesktop(0):
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except Exception:
            continue
    return None


def descendants(root):
    stack = [root]
    while stack:
        node = stack.pop()
        yield node
        try:
            stack.extend(child for child in node if child is not None)
        except Exception:
            continue


def find(root, role=None, name=None, description=None):
    for node in descendants(root):
        try:
            if ((role is None or node.getRole() == role) and (name is None or node.name == name)
                    and (description is None or node.description == description)):
                return node
        except Exception:
            continue
    return None


def fresh(node):
    node.clear_cache()
    return node


def extents(node):
    box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return (box.x, box.y, box.width, box.height)


def centre(box):
    return (box[0] + box[2] // 2, box[1] + box[3] // 2)


def combo_text(combo):
    """The text in the combo's edit field."""
    field = next((child for child in fresh(combo) if child.getRole() == pyatspi.ROLE_TEXT), None)
    if field is None:
        return fresh(combo).name
    text = fresh(field).queryText()
    return text.getText(0, text.characterCount)


def combo_list(combo):
    return next(child for child in fresh(combo) if child.getRole() == pyatspi.ROLE_LIST)


def pick_pitch(checks, combo, name):
    """Opens the drop-down with a click on its arrow and clicks the entry, as a user would."""
    box = extents(combo)
    run(["xdotool", "mousemove", str(box[0] + box[2] - 8), str(box[1] + box[3] // 2), "click", "1"])
    popup = wait_for("the pitch list to drop down", lambda: (lambda b: b if b[3] > 0 else None)(
        extents(combo_list(combo))), 5)
    checks.require(f"pitch list drops down for {name}", popup is not None)
    for _ in range(12):
        entry = find(combo_list(combo), pyatspi.ROLE_LIST_ITEM, name)
        if entry is None:
            checks.require(f"pitch list holds {name}", False)
        item = extents(entry)
        if popup[1] <= item[1] and item[1] + item[3] <= popup[1] + popup[3]:
            break
        # Scroll the list towards the entry with the mouse wheel over the list.
        button = "5" if item[1] > popup[1] else "4"
        run(["xdotool", "mousemove", *map(str, centre(popup)), "click", button])
        time.sleep(0.1)
    else:
        checks.require(f"{name} scrolled into view", False, f"entry at {item}, list at {popup}")
    run(["xdotool", "mousemove", *map(str, centre(item)), "click", "1"])
    shown = wait_for(f"the combo to show {name}", lambda: combo_text(combo) == name, 3)
    checks.require(f"picked {name} with the mouse", bool(shown), f"combo shows {combo_text(combo)!r}")


def context_menu_items(control):
    """The entries of the control's context menu, opened with the right button. Qt lists no
    popup among the application's children: the menu is reached from the entry that takes
    the focus when the keyboard moves into it."""
    focused = []

    def on_focus(event):
        if event.detail1 and event.source.getRole() == pyatspi.ROLE_MENU_ITEM:
            focused.append(event.source)

    pyatspi.Registry.registerEventListener(on_focus, "object:state-changed:focused")
    try:
        x, y = centre(extents(control))
        run(["xdotool", "mousemove", str(x - 20), str(y), "click", "3"])
        time.sleep(0.3)
        run(["xdotool", "key", "Down"])
        context = GLib.MainContext.default()
        deadline = time.monotonic() + 5
        while not focused and time.monotonic() < deadline:
            if not context.iteration(False):
                time.sleep(0.02)
        menu = focused[0].parent if focused else []
        return [item.name for item in menu if item.getRole() == pyatspi.ROLE_MENU_ITEM]
    finally:
        pyatspi.Registry.deregisterEventListener(on_focus, "object:state-changed:focused")
        run(["xdotool", "key", "Escape"])


def hold_button(box, seconds):
    """Holds the mouse button on the control for a known time, in one xdotool process."""
    x, y = centre(box)
    run(["xdotool", "mousemove", str(x), str(y)])
    time.sleep(0.3)
    begun = time.monotonic()
    run(["xdotool", "mousedown", "1", "sleep", str(seconds), "mouseup", "1"], timeout=seconds + 10)
    return begun, time.monotonic() - begun - seconds


def check_verdict(checks, label2, picture1, hold, measured, previous, latency=None):
    label = wait_for("the value label to change",
                     lambda: (lambda n: n if n != previous else None)(fresh(label2).name), 3)
    label = label or fresh(label2).name
    # The program times the hold from when it handles the press: on a busy machine the
    # press may be handled late, which the sound's late onset shows, and the hold it
    # measures is then shorter by as much (5 ms of the onset is xdotool and the audio).
    handled_late = max(0.0, latency - 0.005) if latency is not None else 0.0
    lowest = press_value(TEMPO, (hold + 0.035) * 1000)
    highest = press_value(TEMPO, (hold - 0.003 - handled_late) * 1000)
    digits = re.fullmatch(r" (\d+)", label or "")
    value = int(digits.group(1)) if digits else None
    checks.check(f"hold {hold:.2f} s: value label is a blank and the press value",
                 value is not None and lowest <= value <= highest,
                 f"label {label!r}, expected ' {lowest}'..' {highest}'")
    if value is not None and measured is not None:
        implied = 120.0 / value
        checks.check(f"hold {hold:.2f} s: press value agrees with the sound",
                     abs(implied - measured) <= 0.04,
                     f"value {value} means {implied * 1000:.0f} ms, sounded {measured * 1000:.0f} ms")
    expected_name = note_name(value if value is not None else press_value(TEMPO, hold * 1000))
    expected_lines = [FIRST_LINE, f" {TEMPO}でだいたい{expected_name}の長さです。"]
    text = fresh(picture1).description
    lines = text.replace("\r\n", "\n").split("\n")
    while lines and lines[-1] == "":
        lines.pop()
    checks.check(f"hold {hold:.2f} s: output area shows the verdict", lines == expected_lines,
                 f"shows {text!r}, expected {chr(10).join(expected_lines)!r}")
    return label


# ---------------------------------------------------------------- the runs

def start_program(program, log_path, env=None):
    log = open(log_path, "wb")
    process = subprocess.Popen([program], stdin=subprocess.DEVNULL, stdout=log,
                               stderr=subprocess.STDOUT, env=env)
    log.close()
    return process


def end_program(process):
    if process.poll() is None:
        process.kill()
        process.wait(timeout=5)


def sink_inputs():
    return [line for line in run(["pactl", "list", "short", "sink-inputs"]).stdout.splitlines() if line]


def screenshot(path, box):
    left, top, width, height = box
    result = run(["import", "-window", "root", "-crop", f"{width}x{height}+{left}+{top}", "+repage",
                  "-depth", "8", path], timeout=20)
    return result.returncode == 0


def main_window_run(checks, args, recorder):
    program = start_program(args.program, os.path.join(args.artifacts, "varnolet.log"))
    try:
        windows = wait_for("the Quorvane window", lambda: visible_windows("Quorvane"), 20)
        checks.require("window titled Quorvane is shown", bool(windows),
                       f"{len(windows or [])} visible window(s) of that name")
        window, wx, wy, width, height = windows[0]
        checks.check("window is 466 x 281", (width, height) == WINDOW_SIZE, f"{width} x {height}")
        states = run(["xprop", "-id", str(window), "_NET_WM_STATE", "_NET_WM_WINDOW_TYPE"]).stdout
        checks.check("window is a tool window kept out of the task bar",
                     "_NET_WM_STATE_SKIP_TASKBAR" in states and "_NET_WM_WINDOW_TYPE_UTILITY" in states,
                     states.strip())

        app = wait_for("the program on the accessibility bus", lambda: application(program.pid), 15)
        checks.require("program is on the accessibility bus", app is not None)
        frame = wait_for("the window on the accessibility bus",
                         lambda: find(app, name="Quorvane"), 10)
        checks.require("accessible window named Quorvane", frame is not None)

        controls = {}
        for control, (role, name) in ACCESSIBLE.items():
            controls[control] = find(frame, role, name)
            checks.check(f"{control} is on the accessibility bus", controls[control] is not None,
                         f"role {role}, name {name!r}")
        controls["Label2"] = find(frame, pyatspi.ROLE_LABEL, description="押した長さの値")
        checks.check("Label2 is on the accessibility bus", controls["Label2"] is not None)
        for control, (left, top, w, h) in LAYOUT.items():
            if controls.get(control) is None:
                continue
            want = (wx + left, wy + top, w, h)
            got = extents(controls[control])
            if control in CONTAINED_ONLY:
                ok = (want[0] <= got[0] and want[1] <= got[1] and got[0] + got[2] <= want[0] + w
                      and got[1] + got[3] <= want[1] + h)
            else:
                ok = got == want
            checks.check(f"{control} placed at {(left, top, w, h)}", ok, f"screen extents {got}")
        for control in ("Command1", "Combo1", "Label2", "Picture1"):
            checks.require(f"{control} found", controls[control] is not None)

        checks.check("combo starts at C3", combo_text(controls["Combo1"]) == "C3",
                     repr(combo_text(controls["Combo1"])))
        label = fresh(controls["Label2"]).name
        checks.check("value label starts as Label2", label == "Label2", repr(label))
        checks.check("output area starts empty", fresh(controls["Picture1"]).description == "",
                     repr(controls["Picture1"].description))

        results = []
        for number, hold in enumerate(HOLDS):
            pick_pitch(checks, controls["Combo1"], hold["pitch"])
            if number == 0:
                # Leave the drop-down open in a picture for a look at its entries.
                box = extents(controls["Combo1"])
                run(["xdotool", "mousemove", str(box[0] + box[2] - 8), str(box[1] + box[3] // 2),
                     "click", "1"])
                time.sleep(0.3)
                screenshot(os.path.join(args.artifacts, "pitch-list.png"), (wx, wy, width, height))
                run(["xdotool", "key", "Escape"])
                time.sleep(0.2)
            name = f"{hold['pitch']} held {hold['seconds']:.2f} s"
            pressed_at, overhead = hold_button(extents(controls["Command1"]), hold["seconds"])
            sound = analyse_hold(checks, recorder, name, pressed_at, hold["seconds"],
                                 60 + hold["position"])
            label = check_verdict(checks, controls["Label2"], controls["Picture1"], hold["seconds"],
                                  sound["sounding"] if sound else None, label,
                                  sound["latency"] if sound else None)
            if sound:
                sound["overhead"] = overhead
                results.append((name, sound, label))
            if number == 0:
                path = os.path.join(args.artifacts, "window.png")
                if checks.check("screenshot saved", screenshot(path, (wx, wy, width, height))):
                    print(f"  screenshot: {path}")

        # Qt's own texts speak Japanese like the window: the tempo box's context menu.
        if controls["Text1"] is not None:
            items = [item.split("\t")[0] for item in context_menu_items(controls["Text1"])]
            checks.check("the tempo box's context menu is Qt's Japanese one", items == QT_MENU_JA, repr(items))

        # Close while a note is held: closing must end the program and silence the note.
        x, y = centre(extents(controls["Command1"]))
        run(["xdotool", "mousemove", str(x), str(y), "mousedown", "1"])
        time.sleep(0.3)
        samples, start = recorder.samples()
        held = samples[int((time.monotonic() - 0.15 - start) * RATE):]
        held_level = level(held)
        checks.check("a note sounds before closing", held_level > -70, f"{held_level:.1f} dBFS")
        request_close(window)
        status = exit_status(program)
        closed_at = time.monotonic()
        run(["xdotool", "mouseup", "1"])
        checks.check("closing the window ends the program with status 0", status == 0,
                     f"status {status}")
        checks.check("no window left after closing", not visible_windows("Quorvane"))
        time.sleep(0.6)
        checks.check("program's audio stream is gone", not sink_inputs(), "; ".join(sink_inputs()))
        samples, start = recorder.samples()
        after = samples[int((closed_at + 0.1 - start) * RATE):]
        checks.check("no note sounds after closing", len(after) > RATE // 4 and level(after) < -80,
                     f"{level(after):.1f} dBFS over {len(after) / RATE:.2f} s")
        return results
    finally:
        end_program(program)


def open_failure_run(checks, args, label="no audio", extra_env=None, log_name="varnolet-no-audio.log",
                     shot_name="open-failure.png", said=(), stop_signal=None):
    """The device does not open: the box, no window, and after OK a failed exit. said
    lists texts that the program's standard error must contain. With stop_signal, the
    box is answered by that signal instead of OK, and the program must end as after OK."""
    env = dict(os.environ, **(extra_env or {"PULSE_SERVER": "unix:" + os.path.join(args.artifacts, "no-such-server")}))
    log_path = os.path.join(args.artifacts, log_name)
    program = start_program(args.program, log_path, env)
    try:
        app = wait_for("the program on the accessibility bus", lambda: application(program.pid), 20)
        checks.require(f"{label}: program is on the accessibility bus", app is not None,
                       f"exit status {program.poll()}")
        message = wait_for("the message box", lambda: find(app, name=OPEN_FAILURE_TEXT), 10)
        checks.require(f"{label}: message box says the device cannot be opened", message is not None)
        dialog = find(app, role=pyatspi.ROLE_DIALOG) or find(app, role=pyatspi.ROLE_ALERT)
        checks.check(f"{label}: message box titled Varnolet",
                     dialog is not None and dialog.name == "Varnolet",
                     repr(dialog.name if dialog else None))
        boxes = wait_for("the message box window", lambda: visible_windows("Varnolet"), 5)
        checks.check(f"{label}: message box is on screen", bool(boxes))
        checks.check(f"{label}: no Quorvane window", not visible_windows("Quorvane"))
        if boxes:
            _, bx, by, bw, bh = boxes[0]
            screenshot(os.path.join(args.artifacts, shot_name), (bx, by, bw, bh))
        ok = find(app, pyatspi.ROLE_PUSH_BUTTON, "OK")
        checks.require(f"{label}: message box has an OK button", ok is not None)
        if stop_signal is None:
            run(["xdotool", "mousemove", *map(str, centre(extents(ok))), "click", "1"])
        else:
            program.send_signal(stop_signal)
        status = exit_status(program)
        checks.check(f"{label}: program ends with status 1, as after OK", status == 1, f"status {status}")
        with open(log_path, encoding="utf-8", errors="replace") as log:
            output = log.read()
        for text in said:
            checks.check(f"{label}: standard error names {text}", text in output, repr(output[-400:]))
    finally:
        end_program(program)


def check_lost_release(checks, recorder, name, when, label, pressed_at, lost_at):
    """A hold whose release never came: judged when it was lost, at lost_at (label is the
    value label then), sounding while held, and silent soon after, the mouse still down."""
    digits = re.fullmatch(r" (\d+)", label or "")
    lowest = press_value(TEMPO, (lost_at - pressed_at + 0.05) * 1000)
    highest = press_value(TEMPO, 500)
    checks.check(f"{name}: the hold is judged when {when}",
                 digits is not None and lowest <= int(digits.group(1)) <= highest,
                 f"label {label!r}, expected ' {lowest}'..' {highest}'")
    time.sleep(1.4)
    samples, start = recorder.samples()
    held = level(samples[int((pressed_at + 0.25 - start) * RATE):int((pressed_at + 0.45 - start) * RATE)])
    checks.check(f"{name}: the note sounds while held", held > -70, f"{held:.1f} dBFS")
    after = samples[int((lost_at + 0.8 - start) * RATE):int((lost_at + 1.3 - start) * RATE)]
    checks.check(f"{name}: the note stops with the mouse still held",
                 len(after) > RATE // 4 and level(after) < -80, f"{level(after):.1f} dBFS")


def lost_release_run(checks, args, recorder):
    """A modal box opens, and then the window is unmapped, while Command1 is held: each time
    the note stops and the hold is judged then, and the mouse-up that follows adds nothing.
    Last, a stop signal ends the program with status 0."""
    program = start_program(args.program, os.path.join(args.artifacts, "varnolet-lost-release.log"))
    try:
        windows = wait_for("the Quorvane window", lambda: visible_windows("Quorvane"), 20)
        checks.require("lost release: window is shown", bool(windows))
        app = wait_for("the program on the accessibility bus", lambda: application(program.pid), 15)
        checks.require("lost release: program is on the accessibility bus", app is not None)
        frame = wait_for("the window on the accessibility bus", lambda: find(app, name="Quorvane"), 10)
        checks.require("lost release: accessible window", frame is not None)
        command1 = find(frame, *ACCESSIBLE["Command1"])
        text1 = find(frame, *ACCESSIBLE["Text1"])
        label2 = find(frame, pyatspi.ROLE_LABEL, description="押した長さの値")
        checks.require("lost release: controls found", None not in (command1, text1, label2))

        # A tempo the apply button refuses with a box.
        run(["xdotool", "mousemove", *map(str, centre(extents(text1))), "click", "1"])
        run(["xdotool", "key", "ctrl+a", "type", "99999"])
        time.sleep(0.2)

        x, y = centre(extents(command1))
        run(["xdotool", "mousemove", str(x), str(y)])
        time.sleep(0.3)
        pressed_at = time.monotonic()
        run(["xdotool", "mousedown", "1"])
        time.sleep(0.5)
        # Tab from Command1 to Command2 and press it with the space bar, mouse still held.
        run(["xdotool", "key", "Tab", "Tab", "Tab", "Tab", "Tab", "space"])
        boxes = wait_for("the tempo box", lambda: visible_windows("Varnolet"), 5)
        box_at = time.monotonic()
        checks.require("lost release: the tempo box opens during the hold", bool(boxes))
        label = wait_for("the value label to change",
                         lambda: (lambda n: n if n != "Label2" else None)(fresh(label2).name), 3)
        check_lost_release(checks, recorder, "lost release", "the box opens", label, pressed_at, box_at)

        run(["xdotool", "mouseup", "1"])
        time.sleep(0.3)
        checks.check("lost release: the mouse-up afterwards changes nothing", fresh(label2).name == label,
                     repr(fresh(label2).name))
        ok = find(app, pyatspi.ROLE_PUSH_BUTTON, "OK")
        checks.require("lost release: the box has an OK button", ok is not None)
        run(["xdotool", "mousemove", *map(str, centre(extents(ok))), "click", "1"])
        gone = wait_for("the box to close", lambda: not visible_windows("Varnolet"), 5)
        checks.check("lost release: the box closes", bool(gone))

        # Unmapped from outside during a hold: the release never comes, the note stops then.
        window = windows[0][0]
        before = fresh(label2).name
        run(["xdotool", "mousemove", str(x), str(y)])
        time.sleep(0.3)
        pressed_at = time.monotonic()
        run(["xdotool", "mousedown", "1"])
        time.sleep(0.5)
        run(["xdotool", "windowunmap", str(window)])
        unmapped_at = time.monotonic()
        label = wait_for("the value label to change",
                         lambda: (lambda n: n if n != before else None)(fresh(label2).name), 3)
        check_lost_release(checks, recorder, "unmapped", "the window goes", label, pressed_at, unmapped_at)
        run(["xdotool", "mouseup", "1"])
        run(["xdotool", "windowmap", str(window)])
        time.sleep(0.3)
        checks.check("unmapped: the mouse-up afterwards changes nothing", fresh(label2).name == label,
                     repr(fresh(label2).name))

        program.send_signal(signal.SIGTERM)
        status = exit_status(program)
        checks.check("SIGTERM ends the program with status 0", status == 0, f"status {status}")
        time.sleep(0.6)
        checks.check("SIGTERM: the program's audio stream is gone", not sink_inputs(), "; ".join(sink_inputs()))
    finally:
        end_program(program)


def library_missing_run(checks, args):
    open_failure_run(checks, args, "no synthesizer library", {"LD_PRELOAD": args.refusing_preload},
                     "varnolet-no-library.log", "open-failure-no-library.png",
                     said=("libfluidsynth.so.3", "libfluidsynth3"))


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--program", required=True)
    parser.add_argument("--artifacts", required=True)
    parser.add_argument("--sink", default="nullsink")
    parser.add_argument("--refusing-preload", help="a preload that keeps the synthesizer library from loading")
    args = parser.parse_args()
    limit_time(180)

    checks = Checks()
    recorder = Recorder(args.sink)
    results = []
    try:
        checks.require("recorder runs", bool(recorder.wait_running()))
        for part in (lambda: results.extend(main_window_run(checks, args, recorder)),
                     lambda: open_failure_run(checks, args),
                     lambda: open_failure_run(checks, args, "SIGTERM during the box",
                                              log_name="varnolet-box-sigterm.log",
                                              shot_name="open-failure-sigterm.png", stop_signal=signal.SIGTERM),
                     lambda: lost_release_run(checks, args, recorder),
                     lambda: args.refusing_preload and library_missing_run(checks, args)):
            try:
                part()
            except Fatal:
                pass
            except Exception:
                traceback.print_exc()
                checks.check("no unexpected error", False, "see the traceback above")
    except Fatal:
        pass
    finally:
        signal.alarm(0)
        recorder.stop()
        recording = os.path.join(args.artifacts, "recording.wav")
        recorder.save(recording)

    print(f"\nmeasured (recording: {recording}):")
    for name, sound, label in results:
        print(f"  {name}, pressed at {sound['pressed_at']:.3f} s: onset "
              f"{sound['latency'] * 1000:.1f} ms after the mouse-down command (xdotool start "
              f"and exit {sound['overhead'] * 1000:.1f} ms), sounded "
              f"{sound['sounding'] * 1000:.1f} ms, release tail {sound['tail'] * 1000:.0f} ms, "
              f"{sound['frequency']:.2f} Hz, peak {sound['peak_dbfs']:.1f} dBFS, label {label!r}")
    return checks.report()


if __name__ == "__main__":
    sys.exit(main())
