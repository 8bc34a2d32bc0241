"""The real program natively on Wayland (sway, headless), pressed by a virtual pointer.

The CTest test e2e_wayland. It starts its own sway (as nobody when run as root),
PulseAudio with a null sink, session and accessibility buses and the program through
tests/support/live, in a runtime directory of the run's own, and ends each by its PID:

    /usr/bin/python3 tests/e2e/wayland_test.py --program build/ci/varnolet \
        --pointer build/ci/tests/support/wayland_pointer/wayland_pointer --artifacts /tmp/wl-art

Checks: the window appears as a floating toplevel titled Quorvane, at its design size,
with the compositor's title bar and the design's texts, and judges a hold as the design
words it; plain holds are judged to the millisecond from the button times the pointer
sent; a hold released while the program is stopped (SIGSTOP, 900 ms) reads as held;
stamps on another clock are not taken (a hold released during a stall then reads at
least as long as the program was held up); with the title bar Qt draws itself (as on
weston or GNOME), its minimise and maximise are turned down and its close box ends the
program. Every hold is checked against the pointer's stamps and the run's own recorded
times, not against how soon anything was scheduled, so the checks hold on a busy machine.
Needs scripts/install-deps.sh test (sway, grim, pulseaudio, at-spi, python3-pyatspi).
"""

import argparse
import json
import os
import sys
import time

import pyatspi

import quorvane
from quorvane import ACCESSIBLE, FIRST_LINE, VALUE_LABEL_DESCRIPTION, WINDOW_SIZE

from live import atspi, audio, checks as live_checks, display, holds
from live.process import exit_status, wait_for
from live.program import Program, desktop_env
from live.session import Session

# Pixel rectangles (left, top, width, height) of the client area at 96 dpi, from the design.
COMMAND1 = quorvane.LAYOUT["Command1"]
COMMAND2 = quorvane.LAYOUT["Command2"]
PICTURE1 = quorvane.LAYOUT["Picture1"]
# Each differs from the one before, so a new reading shows as a change of the label.
PLAIN_HOLDS_MS = [250, 500, 750, 1000, 1500, 1000, 500]
PLAIN_TOLERANCE_MS = 3
# (hold, stall): the release comes while the program is stopped.
STALLED_HOLDS_MS = [(600, 900), (700, 900)]
STALL_TOLERANCE_MS = 5
# A stall counts when the program stays stopped this long past the release: a hold timed
# when the handler runs would read at least as much too long.
STALL_MARGIN_MS = 100
STALL_ATTEMPTS = 3
# A 500 ms hold at the start-up tempo, as the design words its verdict.
QUARTER_AT_120 = [FIRST_LINE, " 120でだいたい４分音符の長さです。"]

args = None


def client_origin(node):
    """Where the window's client area lies in the layout."""
    return (node["rect"]["x"] + node["window_rect"]["x"], node["rect"]["y"] + node["window_rect"]["y"])


def at(origin, box):
    return f"{origin[0] + box[0] + box[2] // 2} {origin[1] + box[1] + box[3] // 2}"


class Wayland(live_checks.LiveTest):
    def setUp(self):
        super().setUp()
        self.session = Session("wayland", hang_limit=150).__enter__()
        self.addCleanup(self.session.__exit__)
        config = self.session.path("sway.config")
        with open(config, "w") as f:
            f.write("xwayland disable\noutput HEADLESS-1 resolution 1024x768 position 0 0\n")
        os.chmod(config, 0o644)
        self.sway = display.Sway(self.session, config, log_dir=args.artifacts, export=False)
        self.require("sway opened its IPC socket", "SWAYSOCK" in self.sway.variables)
        server = audio.PulseAudio(self.session, log_dir=args.artifacts)
        server.start()
        server.export()

    def test_native_wayland(self):
        env = desktop_env(self.sway.client_env(), platform="wayland")
        self.program = Program([args.program], os.path.join(args.artifacts, "varnolet.log"), env=env).process
        origin = self.window_appears()
        self.pointer = display.VirtualPointer(args.pointer, self.sway)
        self.first_verdict(origin)
        self.plain_holds(origin)
        self.stalled_holds(origin)
        self.stamps_off_the_clock(origin)
        self.hidden_during_hold(origin)
        self.qt_title_bar()

    # ------------------------------------------------------------ steps of the run

    def window_appears(self):
        """The window on sway, mapped and decorated as the compositor and Qt agreed (sway may
        list it undecorated for a moment before that); its controls on the accessibility bus."""
        node = wait_for("the window on sway", lambda: (lambda n: n if n and n.get("visible") and n.get("border") in (
            "normal", "csd") else None)(self.sway.window(self.program.pid)), 20)
        self.require("the window appears natively on sway", node is not None,
                     f"exit status {self.program.poll()}")
        print(f"  window: {node['type']} app_id {node.get('app_id')!r} shell {node.get('shell')!r} "
              f"rect {node['rect']} window_rect {node['window_rect']} border {node.get('border')!r}", flush=True)
        self.check("its title is Quorvane", node.get("name") == "Quorvane", repr(node.get("name")))
        self.check("it is a Wayland client, not an X11 one", node.get("shell") == "xdg_shell", str(node.get("shell")))
        self.check("its app_id is the desktop entry's", node.get("app_id") == "org.varnolet.Varnolet")
        self.check("a fixed-size window floats", node["type"] == "floating_con", node["type"])
        size = (node["window_rect"]["width"], node["window_rect"]["height"])
        self.check("client area at the design size", size == WINDOW_SIZE, str(size))
        self.check("the compositor draws its title bar", node.get("border") == "normal", str(node.get("border")))
        self.sway.screenshot(os.path.join(args.artifacts, "window.png"),
                             {"x": node["rect"]["x"], "y": node["deco_rect"]["y"], "width": node["rect"]["width"],
                              "height": node["rect"]["height"] + node["deco_rect"]["height"]})

        app = wait_for("the program on the accessibility bus", lambda: atspi.application(self.program.pid), 15)
        self.require("the program is on the accessibility bus", app is not None)
        frame = wait_for("the window on the accessibility bus", lambda: atspi.find(app, name="Quorvane"), 10)
        self.require("the accessible window is named Quorvane", frame is not None)
        self.controls = {}
        for control, (role, name) in ACCESSIBLE.items():
            self.controls[control] = atspi.find(frame, role, name)
            self.check(f"{control} is on the accessibility bus with its text", self.controls[control] is not None,
                       f"role {role}, name {name!r}")
        self.controls["Label2"] = atspi.find(frame, pyatspi.ROLE_LABEL, description=VALUE_LABEL_DESCRIPTION)
        for control in ("Command1", "Picture1", "Text1", "Label2"):
            self.require(f"{control} found", self.controls[control] is not None)
        label = atspi.fresh(self.controls["Label2"]).name
        self.check("the value label starts as Label2", label == "Label2", repr(label))
        self.label = holds.ValueLabel(self.controls["Label2"])
        return client_origin(node)

    def first_verdict(self, origin):
        """A 500 ms hold at the start-up tempo: the value and the verdict as the design words them."""
        self.pointer.do(f"move {at(origin, COMMAND1)} wait 50")
        self.pointer.do("press-hold-release 500")
        self.label.next()
        self.check("a 500 ms hold at tempo 120 shows the press value 240", self.label.text == " 240",
                   repr(self.label.text))
        text = atspi.fresh(self.controls["Picture1"]).description
        lines = text.replace("\r\n", "\n").rstrip("\n").split("\n")
        self.check("the output area shows its verdict", lines == QUARTER_AT_120, repr(text))
        # The highest tempo, typed and applied with a real click: the label then shows the
        # hold to a hundredth of a millisecond.
        self.controls["Text1"].queryEditableText().setTextContents(str(holds.TEMPO))
        self.pointer.do(f"move {at(origin, COMMAND2)} press release")
        self.pointer.do(f"move {at(origin, COMMAND1)} wait 50")

    def hold(self, ms, pointer=None):
        """A plain hold; the hold read back and the stamps' hold."""
        stamps = (pointer or self.pointer).do(f"press-hold-release {ms}")
        measured, _ = self.label.next()
        return measured, holds.apart(stamps[1], stamps[0])

    def plain_holds(self, origin):
        worst = 0.0
        for ms in PLAIN_HOLDS_MS:
            measured, sent = self.hold(ms)
            if measured is None:
                self.check(f"plain hold {ms} ms is judged", False)
                continue
            error = measured - sent
            worst = max(worst, abs(error))
            self.check(f"plain hold {ms} ms reads {measured:.2f} ms", abs(error) <= PLAIN_TOLERANCE_MS,
                       f"stamps {sent:.0f} ms apart, off by {error:+.2f} ms")
        print(f"  plain holds: worst error {worst:.2f} ms over {len(PLAIN_HOLDS_MS)}", flush=True)

    def stalled_hold(self, hold_ms, stall_ms, pointer):
        """A hold released while the program is stopped, tried again (a little longer, so
        that the label changes) when the run's own times show that the stall did not
        come as meant; the Stall and the hold read back, or None after every attempt."""
        offset = pointer.offset
        for attempt in range(STALL_ATTEMPTS):
            ms = hold_ms + 10 * attempt
            sent = {}

            def press():
                pointer.send(f"press-hold-release {ms}")
                sent["press"] = pointer.next_button()[1]
                return sent["press"] - offset

            def release():
                sent["release"] = pointer.next_button()[1]
                pointer.done()
                return sent["release"] - offset

            stall = holds.stalled_hold(self.program.pid, self.controls["Command1"], press, release, ms, stall_ms)
            measured, seen = self.label.next()
            print(f"  stall of {stall_ms} ms, attempt {attempt + 1}: {stall.describe()}", flush=True)
            if measured is not None and stall.valid(STALL_MARGIN_MS):
                stall.sent_ms = holds.apart(sent["release"], sent["press"])
                stall.seen = seen
                return stall, measured
        return None, None

    def stalled_holds(self, origin):
        for hold_ms, stall_ms in STALLED_HOLDS_MS:
            stall, measured = self.stalled_hold(hold_ms, stall_ms, self.pointer)
            if not self.check(f"a {hold_ms} ms hold released during a {stall_ms} ms stall is judged",
                              stall is not None, "" if stall else f"no valid stall in {STALL_ATTEMPTS} attempts"):
                continue
            error = measured - stall.sent_ms
            self.check(f"hold {stall.sent_ms:.0f} ms released during a {stall_ms} ms stall reads {measured:.2f} ms",
                       abs(error) <= STALL_TOLERANCE_MS, f"off by {error:+.2f} ms")

    def stamps_off_the_clock(self, origin):
        """Stamps on another clock (a display served from elsewhere) are not taken: the
        handlers' own readings time the hold. Told by a stall: the press was handled before
        the program stopped and the release only once it went on, so the reading is at
        least that long (the stamps' hold is shorter), and no longer than from the press
        sent to the verdict seen."""
        self.pointer.close()
        # Stalls of different lengths, so that the second reading differs from the first.
        for hold_ms, offset, stall_ms in ((450, 100000, 900), (550, -20000, 1200)):
            pointer = display.VirtualPointer(args.pointer, self.sway, stamp_offset=offset)
            pointer.do(f"move {at(origin, COMMAND1)} wait 50")
            stall, measured = self.stalled_hold(hold_ms, stall_ms, pointer)
            pointer.close()
            if not self.check(f"stamps {offset:+d} ms off the clock: a hold released during a stall is judged",
                              stall is not None, "" if stall else f"no valid stall in {STALL_ATTEMPTS} attempts"):
                continue
            lowest = holds.apart(stall.continued, stall.handled) - 1
            highest = holds.apart(stall.seen, stall.press) + 1
            self.check(f"stamps {offset:+d} ms off the clock are not taken: the program's own clock times the hold",
                       lowest <= measured <= highest,
                       f"read {measured:.2f} ms for stamps {stall.sent_ms:.0f} ms apart; the program was held up "
                       f"from {lowest:.0f} ms, the verdict seen {highest:.0f} ms after the press")

    def hidden_during_hold(self, origin):
        """The window taken off screen by the compositor during a hold (moved to another
        workspace): Qt then calls it unexposed, as after a stall, and the release, which
        sway still sends to it, ends the hold at its stamp."""
        self.pointer = display.VirtualPointer(args.pointer, self.sway)
        self.pointer.do(f"move {at(origin, COMMAND1)} wait 50")
        self.pointer.send("press-hold-release 800")
        press = self.pointer.next_button()[1]
        time.sleep(0.1)
        self.sway.command(f"[pid={self.program.pid}] move container to workspace 2")
        hidden = wait_for("the window off screen", lambda: (lambda n: n if n and not n["visible"] else None)(
            self.sway.window(self.program.pid)), 5)
        release = self.pointer.next_button()[1]
        self.pointer.done()
        measured, _ = self.label.next()
        self.sway.command(f"[pid={self.program.pid}] move container to workspace 1")
        self.sway.command("workspace 1")
        wait_for("the window back", lambda: (lambda n: n if n and n["visible"] else None)(
            self.sway.window(self.program.pid)), 5)
        self.check("the window went off screen during the hold", hidden is not None)
        sent = holds.apart(release, press)
        self.check(f"a {sent:.0f} ms hold with the window off screen reads as held",
                   measured is not None and abs(measured - sent) <= PLAIN_TOLERANCE_MS,
                   "no reading" if measured is None else f"{measured:.2f} ms")
        self.pointer.close()

    def qt_title_bar(self):
        """The title bar Qt draws itself where the compositor draws none (weston, GNOME): sway
        is told to let the client decorate. Its minimise and maximise are turned down."""
        program = self.program
        self.pointer = display.VirtualPointer(args.pointer, self.sway)
        node = self.decorate_client_side()
        self.require("Qt draws its own title bar when told to", node is not None)
        print(f"  with Qt's title bar: rect {node['rect']}", flush=True)
        self.sway.screenshot(os.path.join(args.artifacts, "qt-title-bar.png"), node["rect"])
        # The output area's white ground, under the frame Qt draws (3 pixels at the left).
        ground = self.sway.pixel(node["rect"]["x"] + 3 + PICTURE1[0] + PICTURE1[2] // 2,
                                 node["rect"]["y"] + QT_TITLE_BAR_TOP + PICTURE1[1] + PICTURE1[3] // 2)
        self.check("the output area is white under Qt's title bar", ground == (255, 255, 255), str(ground))

        self.click(node, "maximise")
        time.sleep(0.5)
        after = self.sway.window(program.pid)
        self.check("Qt's maximise is turned down: the window keeps its size",
                   after is not None and after["rect"] == node["rect"], str(after and after["rect"]))

        self.click(node, "minimise")
        back = wait_for("the window back on screen", lambda: (lambda n: n if n and n["id"] != node["id"] and n[
            "visible"] else None)(self.sway.window(program.pid)), 10)
        self.check("Qt's minimise is turned down: the window is shown anew", back is not None,
                   str(back and {k: back[k] for k in ("id", "visible", "rect")}))
        if back is not None:
            self.pointer.do(f"move {at(client_origin(back), COMMAND1)} wait 100")
            measured, sent = self.hold(400)
            self.check("the window shown anew judges the next hold",
                       measured is not None and abs(measured - sent) <= PLAIN_TOLERANCE_MS,
                       repr(self.label.text))
            node = self.decorate_client_side()
            if node is not None:
                self.click(node, "close")
                status = exit_status(program, timeout=10)
                self.check("Qt's close box ends the program with status 0", status == 0, str(status))
        if program.poll() is None:
            program.terminate()
            self.check("the program ends on SIGTERM with status 0", exit_status(program, timeout=10) == 0)

    def decorate_client_side(self):
        """sway told to let the client decorate, and Qt's title bar drawn: the window's node
        then says csd and is taller than the client area by Qt's bar. sway tells Qt in a
        configure; one that reaches Qt while it still settles after the window came back on
        screen (a new workspace, shown anew) may be taken without a redraw, and sway tells
        again only on a change: then the compositor's border is given back and csd asked
        once more, each command's reply checked."""
        def drawn():
            node = self.sway.window(self.program.pid)
            return node if node and node.get("border") == "csd" and node["rect"]["height"] > WINDOW_SIZE[1] + 20 \
                else None

        self.settled()
        for attempt in range(2):
            if attempt:
                print("  (no title bar from Qt after 5 s: the compositor's border given back, csd asked again)",
                      flush=True)
                self.sway_command(f"[pid={self.program.pid}] border normal")
                wait_for("sway's own border back", lambda: (lambda n: n if n and n.get("border") == "normal"
                                                             else None)(self.sway.window(self.program.pid)), 5)
                self.settled()
            self.sway_command(f"[pid={self.program.pid}] border csd")
            node = wait_for(None if attempt == 0 else "Qt's own title bar", drawn, 5 if attempt == 0 else 10)
            if node is not None:
                return node
        return None

    def sway_command(self, text):
        """A sway command whose reply says it was done."""
        result = self.sway.command(text)
        try:
            done = all(reply.get("success") for reply in json.loads(result.stdout))
        except ValueError:
            done = False
        self.require(f"sway did {text!r}", result.returncode == 0 and done, (result.stdout + result.stderr).strip())

    def settled(self):
        """Waits until the window is on screen and its node stays the same for 0.3 s."""
        last, since = None, time.monotonic()
        def still():
            nonlocal last, since
            node = self.sway.window(self.program.pid)
            shape = node and (node["visible"], node.get("border"), str(node["rect"]), node.get("focused"))
            if shape != last:
                last, since = shape, time.monotonic()
            return node is not None and node["visible"] and time.monotonic() - since >= 0.3
        wait_for("the window on screen and settled", still, 5)

    def click(self, node, button):
        x = node["rect"]["x"] + QT_BUTTONS[button]
        y = node["rect"]["y"] + 15
        self.pointer.do(f"move {x} {y} wait 100 press wait 50 release wait 300")


# Where Qt's own title bar is drawn (the buttons sit at fixed places in its 30-pixel top).
QT_TITLE_BAR_TOP = 30
QT_BUTTONS = {"close": 455, "maximise": 432, "minimise": 409}  # centres from the frame's left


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
