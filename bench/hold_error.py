"""The hold the program judges against the hold as sent, natively on Wayland beside X11.

  /usr/bin/python3 bench/hold_error.py --program build/release/varnolet \
      --pointer build/release/tests/support/wayland_pointer/wayland_pointer [--plain N] [--stalls N]

The same holds on each display: plain ones of 250-1500 ms, and ones released while the
program is stopped (SIGSTOP from when the press is seen handled, for 900 ms, the release
sent 600-690 ms after the press). On sway (headless, as nobody when run as root) the
tests' virtual pointer sends the buttons with stamps of its own, which are the hold as
sent; on Xvfb XTest sends them, timed on the monotonic clock as they leave, and the X
server stamps them as it takes them (XInput 2 raw events give those stamps too). Last,
Wayland with stamps on another clock, which the program does not take: its own clock,
read when the handlers run, as it timed every hold on Wayland before it took the stamps.
The judged hold is read from the value label at the highest tempo (a hundredth of a
millisecond). Everything runs through tests/support/live: servers, display, buses.
Prints the error of each kind of hold, median and worst (largest either way), in ms.
"""

import argparse
import os
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "support"))

import pyatspi  # noqa: E402

from live import atspi, audio, display, holds  # noqa: E402
from live.process import wait_for  # noqa: E402
from live.program import Program, desktop_env  # noqa: E402
from live.session import Session  # noqa: E402

# Client-area rectangles (left, top, width, height) of the two buttons.
COMMAND1 = (32, 16, 129, 33)
COMMAND2 = (32, 64, 129, 17)
# Each differs from the one before, so each reading changes the label.
PLAIN_MS = [250, 333, 500, 667, 750, 1000, 1250, 1500]
STALL_MS = 900
STALL_MARGIN_MS = 100

args = None


def centre(origin, box):
    return origin[0] + box[0] + box[2] // 2, origin[1] + box[1] + box[3] // 2


class Errors:
    def __init__(self):
        self.values = []
        self.dropped = 0

    def summary(self):
        if not self.values:
            return "none"
        worst = max(self.values, key=abs)
        text = f"{statistics.median(self.values):+.2f} / {worst:+.2f} ({len(self.values)})"
        return text + (f", {self.dropped} stall(s) not as meant" if self.dropped else "")


class Run:
    """One program on one display, with its controls found over AT-SPI."""

    def controls(self, pid):
        app = wait_for("the program on the accessibility bus", lambda: atspi.application(pid), 15)
        frame = wait_for("its window", lambda: atspi.find(app, name="Quorvane"), 10) if app else None
        if frame is None:
            raise RuntimeError("the program's window is not on the accessibility bus")
        self.command1 = atspi.find(frame, pyatspi.ROLE_PUSH_BUTTON, "押し続けながら音の長さを知る")
        text1 = atspi.find(frame, pyatspi.ROLE_TEXT, "テンポ")
        self.label = holds.ValueLabel(atspi.find(frame, pyatspi.ROLE_LABEL, description="押した長さの値"))
        text1.queryEditableText().setTextContents(str(holds.TEMPO))

    def measure(self, plain, stalls, stall_step=0):
        """Every hold in order as (kind, judged, as sent, whether it went as meant): plain
        ones, then ones released during a stall (each stall stall_step ms longer than the
        last, where the readings would otherwise repeat)."""
        self.records = []
        for number in range(plain):
            ms = PLAIN_MS[number % len(PLAIN_MS)]
            press = self.press()
            time.sleep(max(0.0, (press + ms - holds.now_ms()) / 1000.0))
            release = self.release()
            measured, _ = self.label.next()
            self.records.append(("plain", measured, self.sent(press, release), measured is not None))
        for number in range(stalls):
            ms = 600 + 10 * number
            marks = {}

            def press():
                marks["press"] = self.press()
                return marks["press"]

            def release():
                time.sleep(max(0.0, (marks["press"] + ms - holds.now_ms()) / 1000.0))
                marks["release"] = self.release()
                return marks["release"]

            stall = holds.stalled_hold(self.pid, self.command1, press, release, ms, STALL_MS + stall_step * number)
            measured, _ = self.label.next()
            self.records.append(("stall", measured, self.sent(marks["press"], marks["release"]),
                                 measured is not None and stall.valid(STALL_MARGIN_MS)))
        return self.errors([sent for _, _, sent, _ in self.records])

    def errors(self, sent_holds):
        """(plain, stalled) Errors of the records against the holds as sent given."""
        found = {"plain": Errors(), "stall": Errors()}
        for (kind, measured, _, valid), sent in zip(self.records, sent_holds):
            if valid:
                found[kind].values.append(measured - sent)
            else:
                found[kind].dropped += 1
        return found["plain"], found["stall"]


def start_sway(session):
    config = session.path("sway.config")
    with open(config, "w") as f:
        f.write("xwayland disable\noutput HEADLESS-1 resolution 1024x768 position 0 0\n")
    os.chmod(config, 0o644)
    return display.Sway(session, config, log_dir=args.artifacts, export=False)


class WaylandRun(Run):
    def __init__(self, sway, stamp_offset=0):
        self.sway = sway
        env = desktop_env(self.sway.client_env(), platform="wayland")
        self.program = Program([args.program], os.path.join(args.artifacts, f"varnolet-wayland{stamp_offset:+d}.log"),
                               env=env)
        self.pid = self.program.pid
        node = wait_for("the window on sway", lambda: (lambda n: n if n and n.get("visible") else None)(
            self.sway.window(self.pid)), 20)
        if node is None:
            raise RuntimeError("the window did not appear on sway")
        time.sleep(0.3)  # decorated and placed
        node = self.sway.window(self.pid)
        origin = (node["rect"]["x"] + node["window_rect"]["x"], node["rect"]["y"] + node["window_rect"]["y"])
        self.controls(self.pid)
        self.pointer = display.VirtualPointer(args.pointer, self.sway, stamp_offset=stamp_offset)
        self.pointer.do("move %d %d press release" % centre(origin, COMMAND2))
        self.pointer.do("move %d %d wait 100" % centre(origin, COMMAND1))
        self.offset = stamp_offset

    # The stamps are the hold as sent; on the monotonic clock less the offset.
    def press(self):
        self.pointer.send("press")
        stamp = self.pointer.next_button()[1]
        self.pointer.done()
        return stamp - self.offset

    def release(self):
        self.pointer.send("release")
        stamp = self.pointer.next_button()[1]
        self.pointer.done()
        return stamp - self.offset

    @staticmethod
    def sent(press, release):
        return holds.apart(release, press)


class X11Run(Run):
    def __init__(self, screen):
        self.program = Program([args.program], os.path.join(args.artifacts, "varnolet-x11.log"),
                               env=desktop_env())
        self.pid = self.program.pid
        windows = wait_for("the window on Xvfb", lambda: display.visible_windows("Quorvane"), 20)
        if not windows:
            raise RuntimeError("the window did not appear on Xvfb")
        origin = windows[0][1:3]
        self.controls(self.pid)
        self.pointer = display.Pointer(screen.name)
        self.pointer.move(*centre(origin, COMMAND2))
        self.pointer.button(True)
        self.pointer.button(False)
        self.pointer.move(*centre(origin, COMMAND1))
        time.sleep(0.1)
        self.server_times = display.ButtonTimes(screen.name)
        time.sleep(0.1)

    # Timed on the monotonic clock as each leaves for the server.
    def press(self):
        return self.pointer.button(True) * 1000.0

    def release(self):
        return self.pointer.button(False) * 1000.0

    def sent(self, press, release):
        return release - press


def main():
    global args
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", required=True)
    parser.add_argument("--pointer", required=True)
    parser.add_argument("--artifacts", default=None)
    parser.add_argument("--plain", type=int, default=16, help="plain holds on each display")
    parser.add_argument("--stalls", type=int, default=10, help="holds released during a stall on each display")
    args = parser.parse_args()
    args.program, args.pointer = os.path.abspath(args.program), os.path.abspath(args.pointer)
    args.artifacts = args.artifacts or os.path.join(os.path.dirname(args.program), "bench", "artifacts", "holds")
    os.makedirs(args.artifacts, exist_ok=True)

    rows = []
    # One session for all: its accessibility bus is the one this process's AT-SPI speaks to.
    with Session("hold-error", hang_limit=600) as session:
        server = audio.PulseAudio(session, log_dir=args.artifacts)
        server.start()
        server.export()
        sway = start_sway(session)
        screen = display.Xvfb(session, log_dir=args.artifacts)
        for name, make, step in (
                ("Wayland (sway): the events' stamps", lambda: WaylandRun(sway), 0),
                ("X11 (Xvfb): the events' stamps, against the holds as XTest sent them", lambda: X11Run(screen), 0),
                ("Wayland, stamps on another clock, so the program's own clock (stalls of 900-990 ms)",
                 lambda: WaylandRun(sway, 100000), 10)):
            run = make()
            plain, stalled = run.measure(args.plain, args.stalls, stall_step=step)
            rows.append((name, plain, stalled))
            if isinstance(run, X11Run):
                time.sleep(0.2)
                server_holds = run.server_times.holds()
                run.server_times.stop()
                if len(server_holds) == len(run.records):
                    rows.append(("X11, against the X server's stamps of the same events", *run.errors(server_holds)))
                else:
                    print(f"  the X server timed {len(server_holds)} holds of {len(run.records)}", flush=True)
            else:
                run.pointer.close()
            run.program.stop()
            print(f"  {name}: done", flush=True)

    print(f"\nHold error: judged hold - hold as sent, ms, median / worst (holds); {os.cpu_count()} cores, "
          f"load average {os.getloadavg()[0]:.1f}")
    print(f"| display | plain holds, 250-1500 ms | released during a {STALL_MS} ms stall |")
    print("|---|---|---|")
    for name, plain, stalled in rows:
        print(f"| {name} | {plain.summary()} | {stalled.summary()} |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
