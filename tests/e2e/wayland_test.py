"""The real program natively on Wayland (sway, headless), pressed by a virtual pointer.

Standalone for now (not run by CTest): it starts its own sway, PulseAudio with a null
sink, session bus and program through tests/support/live, each in runtime directories of
the run's own, and ends each by its PID. As root:

    /usr/bin/python3 tests/e2e/wayland_test.py --program build/ci/varnolet \
        --pointer build/ci/tests/support/wayland_pointer/wayland_pointer --artifacts /tmp/wl-art

Checks: the window appears as a floating toplevel with its title, at its design size,
with the compositor's title bar; plain holds are judged to the millisecond from the
button times the pointer sent; a hold whose release comes while the program is stopped
(SIGSTOP) for 900 ms reads as held; stamps on another clock are not taken (the hold is
then timed by the program's own clock, when its handler runs); with the title bar Qt
draws itself (as on weston or GNOME), its minimise and maximise are turned down and
its close box ends the program. Prints each figure.
Needs scripts/install-deps.sh test (sway, grim, pulseaudio, at-spi, python3-pyatspi).
"""

import argparse
import json
import os
import signal
import subprocess
import sys
import time

import pyatspi

import quorvane  # noqa: F401 (puts tests/support on the path)

from live import atspi, audio, checks as live_checks, display
from live.process import start, wait_for
from live.program import Program, desktop_env
from live.session import Session

WINDOW_SIZE = (466, 281)
# Pixel rectangles (left, top, width, height) of the client area at 96 dpi, from the design.
COMMAND1 = (32, 16, 129, 33)
COMMAND2 = (32, 64, 129, 17)
PICTURE1 = (32, 112, 321, 145)
# The highest tempo the tempo text takes: the press value then shows the hold to a
# fraction of a millisecond (a 500 ms hold reads 65534, 501 ms 65403).
TEMPO = 32767
# Each differs from the one before, so a new reading shows as a change of the label.
PLAIN_HOLDS_MS = [250, 500, 750, 1000, 1500, 1000, 500]
PLAIN_TOLERANCE_MS = 3
STALL_TOLERANCE_MS = 5


class Fatal(AssertionError):
    """A step the rest of the run depends on went wrong."""


class WaylandRun:
    """sway as an unprivileged user, PulseAudio and the program as root, one pointer: all
    started through the live harness, which ends them."""

    def __init__(self, session, args):
        self.session, self.args = session, args
        self.wayland_display = self.swaysock = None
        self.pointer = None
        self.program = None

    def start_sway(self):
        config = self.session.path("sway.config")
        with open(config, "w") as f:
            f.write("xwayland disable\noutput HEADLESS-1 resolution 1024x768 position 0 0\n")
        os.chmod(config, 0o644)
        sway = display.Sway(self.session, config, log_dir=self.args.artifacts, export=False)
        self.wayland_display, self.swaysock = sway.socket, sway.variables.get("SWAYSOCK")
        if not self.swaysock:
            raise Fatal("sway did not open its IPC socket")

    def start_pulseaudio(self):
        server = audio.PulseAudio(self.session, log_dir=self.args.artifacts)
        server.start()
        server.export()

    def client_env(self, **extra):
        env = dict(os.environ, WAYLAND_DISPLAY=self.wayland_display, SWAYSOCK=self.swaysock)
        env.pop("DISPLAY", None)
        env.update(extra)
        return env

    def start_program(self, **extra):
        env = desktop_env(self.client_env(**extra), platform="wayland")
        self.program = Program([self.args.program], os.path.join(self.args.artifacts, "varnolet.log"), env=env).process
        return self.program

    def start_pointer(self, *options):
        self.pointer = start([self.args.pointer, *options], env=self.client_env(), stdin=subprocess.PIPE,
                             stdout=subprocess.PIPE, text=True)

    def pointer_do(self, line):
        """Runs one line of pointer commands; the button times it sent."""
        self.pointer.stdin.write(line + "\n")
        self.pointer.stdin.flush()
        times = []
        while True:
            reply = self.pointer.stdout.readline()
            if not reply:
                raise Fatal(f"the pointer ended during {line!r}")
            if reply.strip() == "done":
                return times
            times.append(int(reply.split()[1]))

    def tree(self):
        out = subprocess.run(["swaymsg", "-t", "get_tree"], env=self.client_env(), capture_output=True,
                             text=True, timeout=10)
        return json.loads(out.stdout)

    def window(self, title="Quorvane"):
        def walk(node):
            if node.get("name") == title and node.get("pid") == self.program.pid:
                return node
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                found = walk(child)
                if found:
                    return found
            return None
        return walk(self.tree())

    def screenshot(self, path, rect):
        subprocess.run(["grim", "-g", f"{rect['x']},{rect['y']} {rect['width']}x{rect['height']}", path],
                       env=self.client_env(), timeout=10)

    def pixel(self, x, y):
        """The (r, g, b) on screen at one point of the layout."""
        ppm = subprocess.run(["grim", "-t", "ppm", "-g", f"{x},{y} 1x1", "-"], env=self.client_env(),
                             capture_output=True, timeout=10).stdout
        return tuple(ppm[-3:])


def round_half_even(x):
    return int(round(x))


def press_value(tempo, milliseconds):
    return round_half_even(tempo / (milliseconds / 1000.0))


def held_ms(tempo, value):
    """The hold, in milliseconds, that a press value stands for."""
    return tempo * 1000.0 / value


def client_origin(node):
    """Where the window's client area lies in the layout."""
    return (node["rect"]["x"] + node["window_rect"]["x"], node["rect"]["y"] + node["window_rect"]["y"])


def at(origin, box):
    return f"{origin[0] + box[0] + box[2] // 2} {origin[1] + box[1] + box[3] // 2}"


def accessible_controls(pid):
    application = wait_for("the program on the accessibility bus", lambda: atspi.application(pid), 10)
    if application is None:
        raise Fatal("the program is not on the accessibility bus")
    label2 = wait_for("Label2", lambda: atspi.find(application, pyatspi.ROLE_LABEL, description="押した長さの値"), 10)
    text1 = atspi.find(application, pyatspi.ROLE_TEXT, name="テンポ")
    return label2, text1


def label_value(label2, previous):
    def changed():
        label2.clear_cache()
        return label2.name if label2.name != previous else None
    text = wait_for("the value label to change", changed, 5)
    return text


def main_run(checks, session):
    """The window on sway, holds to the millisecond, stalls and stamps from another clock."""
    session.start_sway()
    session.start_pulseaudio()
    program = session.start_program()
    # Mapped, and decorated as the compositor and Qt agreed (sway may list it undecorated
    # for a moment before that).
    node = wait_for("the window on sway", lambda: (lambda n: n if n and n.get("visible") and n.get("border") in (
        "normal", "csd") else None)(session.window()), 15)
    checks.require("the window appears natively on sway", node is not None)
    print(f"  window: {node['type']} app_id {node.get('app_id')!r} shell {node.get('shell')!r} "
          f"rect {node['rect']} window_rect {node['window_rect']} border {node.get('border')!r}", flush=True)
    checks.check("it is a Wayland client, not an X11 one", node.get("shell") == "xdg_shell", str(node.get("shell")))
    checks.check("its app_id is the desktop entry's", node.get("app_id") == "org.varnolet.Varnolet")
    checks.check("a fixed-size window floats", node["type"] == "floating_con", node["type"])
    size = (node["window_rect"]["width"], node["window_rect"]["height"])
    checks.check("client area at the design size", size == WINDOW_SIZE, str(size))
    checks.check("the compositor draws its title bar", node.get("border") == "normal", str(node.get("border")))
    session.screenshot(os.path.join(session.args.artifacts, "window.png"),
                       {"x": node["rect"]["x"], "y": node["deco_rect"]["y"],
                        "width": node["rect"]["width"], "height": node["rect"]["height"] + node["deco_rect"]["height"]})

    label2, text1 = accessible_controls(program.pid)
    checks.require("Label2 is on the accessibility bus", label2 is not None)
    origin = client_origin(node)
    session.start_pointer()

    # The highest tempo, typed and applied with a real click.
    text1.queryEditableText().setTextContents(str(TEMPO))
    session.pointer_do(f"move {at(origin, COMMAND2)} press release")
    previous = label2.name

    def hold(ms, during=None):
        nonlocal previous
        session.pointer_do(f"move {at(origin, COMMAND1)} wait 50")
        if during is None:
            times = session.pointer_do(f"press-hold-release {ms}")
        else:
            session.pointer.stdin.write(f"press-hold-release {ms}\n")
            session.pointer.stdin.flush()
            during()
            times = []
            while (reply := session.pointer.stdout.readline().strip()) != "done":
                if not reply:
                    raise Fatal("the pointer ended")
                times.append(int(reply.split()[1]))
        text = label_value(label2, previous)
        if text is None:
            return None, times
        previous = text
        return held_ms(TEMPO, int(text)), times

    worst = 0.0
    for ms in PLAIN_HOLDS_MS:
        measured, times = hold(ms)
        if measured is None:
            checks.check(f"plain hold {ms} ms is judged", False)
            continue
        sent = (times[1] - times[0]) & 0xFFFFFFFF
        error = measured - sent
        worst = max(worst, abs(error))
        checks.check(f"plain hold {ms} ms reads {measured:.2f} ms", abs(error) <= PLAIN_TOLERANCE_MS,
                     f"stamps {sent} ms apart, off by {error:+.2f} ms")
    print(f"  plain holds: worst error {worst:.2f} ms over {len(PLAIN_HOLDS_MS)}", flush=True)

    # Released while the program is stopped: the release waits in the socket, and its
    # stamp, not the moment it is handled, ends the hold.
    for hold_ms, stop_at, stall in [(600, 0.1, 0.9), (700, 0.3, 0.9)]:
        def stall_program():
            time.sleep(stop_at)
            os.kill(program.pid, signal.SIGSTOP)
            time.sleep(stall)
            os.kill(program.pid, signal.SIGCONT)
        measured, times = hold(hold_ms, during=stall_program)
        if measured is None:
            checks.check("a hold released during a stall is judged", False)
            continue
        error = measured - hold_ms
        checks.check(f"hold {hold_ms} ms released during a {stall * 1000:.0f} ms stall reads {measured:.2f} ms",
                     abs(error) <= STALL_TOLERANCE_MS, f"off by {error:+.2f} ms")

    # Stamps on another clock (a display served from elsewhere): the handler's own
    # reading times the hold, so an idle program still judges it about right.
    session.pointer.stdin.close()
    session.pointer.wait(timeout=5)
    for hold_ms, offset in ((450, 100000), (550, -20000)):
        session.start_pointer("stamp-offset", str(offset))
        measured, times = hold(hold_ms)
        checks.check(f"stamps {offset:+d} ms off the clock: the program's own reading times a {hold_ms} ms hold",
                     measured is not None and abs(measured - hold_ms) <= 30,
                     "no reading" if measured is None else f"{measured:.2f} ms")
        session.pointer.stdin.close()
        session.pointer.wait(timeout=5)

    qt_title_bar_run(checks, session, program, label2)


# Where Qt's own title bar is drawn (the buttons sit at fixed places in its 30-pixel top).
QT_TITLE_BAR_TOP = 30
QT_BUTTONS = {"close": 455, "maximise": 432, "minimise": 409}  # centres from the frame's left


def qt_title_bar_run(checks, session, program, label2):
    """The title bar Qt draws itself where the compositor draws none (weston, GNOME): sway
    is told to let the client decorate. Its minimise and maximise are turned down."""
    def decorate_client_side():
        subprocess.run(["swaymsg", f"[pid={program.pid}] border csd"], env=session.client_env(),
                       capture_output=True, timeout=10)
        return wait_for("Qt's own title bar", lambda: (lambda n: n if n and n.get("border") == "csd"
                                                       and n["rect"]["height"] > WINDOW_SIZE[1] + 20 else None)(
            session.window()), 5)

    def click(node, button):
        x = node["rect"]["x"] + QT_BUTTONS[button]
        y = node["rect"]["y"] + 15
        session.pointer_do(f"move {x} {y} wait 100 press wait 50 release wait 300")

    session.start_pointer()
    node = decorate_client_side()
    checks.require("Qt draws its own title bar when told to", node is not None)
    print(f"  with Qt's title bar: rect {node['rect']}", flush=True)
    session.screenshot(os.path.join(session.args.artifacts, "qt-title-bar.png"), node["rect"])
    # The output area's white ground, under the frame Qt draws (3 pixels at the left).
    ground = session.pixel(node["rect"]["x"] + 3 + PICTURE1[0] + PICTURE1[2] // 2,
                           node["rect"]["y"] + QT_TITLE_BAR_TOP + PICTURE1[1] + PICTURE1[3] // 2)
    checks.check("the output area is white under Qt's title bar", ground == (255, 255, 255), str(ground))

    click(node, "maximise")
    time.sleep(0.5)
    after = session.window()
    checks.check("Qt's maximise is turned down: the window keeps its size",
                 after is not None and after["rect"] == node["rect"], str(after and after["rect"]))

    click(node, "minimise")
    back = wait_for("the window back on screen", lambda: (lambda n: n if n and n["id"] != node["id"] else None)(
        session.window()), 5)
    checks.check("Qt's minimise is turned down: the window is shown anew", back is not None and back["visible"],
                 str(back and {k: back[k] for k in ("id", "visible", "rect")}))
    if back is not None:
        origin = client_origin(back)
        previous = label2.name
        session.pointer_do(f"move {at(origin, COMMAND1)} wait 100")
        times = session.pointer_do("press-hold-release 400")
        text = label_value(label2, previous)
        checks.check("the window shown anew judges the next hold",
                     text is not None and abs(held_ms(TEMPO, int(text)) - (times[1] - times[0])) <= PLAIN_TOLERANCE_MS,
                     repr(text))
        node = decorate_client_side()
        if node is not None:
            click(node, "close")
            try:
                status = program.wait(timeout=10)
            except subprocess.TimeoutExpired:
                status = None
            checks.check("Qt's close box ends the program with status 0", status == 0, str(status))
    if program.poll() is None:
        program.terminate()
        checks.check("the program ends on SIGTERM with status 0", program.wait(timeout=10) == 0)


class Wayland(live_checks.LiveTest):
    def test_native_wayland(self):
        session = Session("wayland", hang_limit=230).__enter__()
        self.addCleanup(session.__exit__)
        main_run(self, WaylandRun(session, args))


args = None


def main():
    global args
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--pointer", required=True)
    parser.add_argument("--artifacts", required=True)
    args = parser.parse_args()
    args.program = os.path.abspath(args.program)
    args.pointer = os.path.abspath(args.pointer)
    os.makedirs(args.artifacts, exist_ok=True)
    return live_checks.run([Wayland("test_native_wayland")])


if __name__ == "__main__":
    sys.exit(main())
