"""Drives the real program with real mouse events and checks what it shows and plays.

The run has its own display, audio server (PulseAudio, or PipeWire with its PulseAudio
service) with a null sink whose monitor is recorded all through, and accessibility bus.
Needs Debian's /usr/bin/python3 (gi, pyatspi, numpy) and scripts/install-deps.sh test.
"""

import argparse
import os
import re
import signal
import sys

import pyatspi
import time

import quorvane
from quorvane import ACCESSIBLE, CONTAINED_ONLY, LAYOUT, OPEN_FAILURE_TEXT, WINDOW_SIZE, TEMPO

from live import audio, checks, display, sound
from live.atspi import application, centre, combo_text, context_menu_items, extents, find, fresh
from live.audio import RATE
from live.display import request_close, screenshot, visible_windows
from live.process import exit_status, require_tools, run, wait_for
from live.program import Program, desktop_env
from live.session import Session

# A text box's context menu as Qt's Japanese translation words it (the shortcuts after a tab
# left out).
QT_MENU_JA = ["元に戻す(U)", "やり直す(R)", "切り取り(T)", "コピー(C)", "貼り付け(P)", "削除", "すべてを選択"]

# Holds whose verdict row stays the same over a few tens of milliseconds of jitter.
HOLDS = [
    {"pitch": "A3", "position": 9, "seconds": 0.55},
    {"pitch": "C4", "position": 12, "seconds": 1.10},
]

args = None


class EndToEnd(checks.LiveTest):
    @classmethod
    def setUpClass(cls):
        require_tools("test", "xdotool", "xprop", "import", "pactl", "parec")
        cls.session = Session("e2e", hang_limit=220).__enter__()
        cls.addClassCleanup(cls.session.__exit__)
        if args.server == "pulseaudio":
            cls.server = audio.PulseAudio(cls.session, log_dir=args.artifacts)
        else:
            cls.server = audio.PipeWire(cls.session, listen=("nullsink",), log_dir=args.artifacts)
        cls.server.start()
        cls.server.export()
        cls.screen = display.Xvfb(cls.session, log_dir=args.artifacts)
        print(f"e2e: display {cls.screen.name}, audio {os.environ['PULSE_SERVER']}, artifacts {args.artifacts}")
        cls.recorder = audio.PulseRecorder("nullsink")
        cls.addClassCleanup(cls.save_recording)
        cls.results = []
        if not cls.recorder.wait_running(5):
            raise RuntimeError("the recorder got no samples")

    @classmethod
    def save_recording(cls):
        recording = os.path.join(args.artifacts, "recording.wav")
        cls.recorder.stop(recording)
        print(f"\nmeasured (recording: {recording}):")
        for name, heard, label in cls.results:
            print(f"  {name}, pressed at {heard['pressed_at']:.3f} s: onset "
                  f"{heard['latency'] * 1000:.1f} ms after the mouse-down command (xdotool start "
                  f"and exit {heard['overhead'] * 1000:.1f} ms), sounded "
                  f"{heard['sounding'] * 1000:.1f} ms, release tail {heard['tail'] * 1000:.0f} ms, "
                  f"{heard['frequency']:.2f} Hz, peak {heard['peak_dbfs']:.1f} dBFS, label {label!r}")

    def start_program(self, log_name, env=None):
        program = Program([args.program], os.path.join(args.artifacts, log_name), env=desktop_env(env))
        self.addCleanup(program.stop)
        return program

    def test_main_window(self):
        program = self.start_program("varnolet.log")
        (window, wx, wy, width, height), app, frame = quorvane.find_window(self, program)
        self.check("window is 466 x 281", (width, height) == WINDOW_SIZE, f"{width} x {height}")
        states = run(["xprop", "-id", str(window), "_NET_WM_STATE", "_NET_WM_WINDOW_TYPE"]).stdout
        self.check("window is a tool window kept out of the task bar",
                   "_NET_WM_STATE_SKIP_TASKBAR" in states and "_NET_WM_WINDOW_TYPE_UTILITY" in states,
                   states.strip())

        controls = {}
        for control, (role, name) in ACCESSIBLE.items():
            controls[control] = find(frame, role, name)
            self.check(f"{control} is on the accessibility bus", controls[control] is not None,
                       f"role {role}, name {name!r}")
        controls["Label2"] = quorvane.value_label(frame)
        self.check("Label2 is on the accessibility bus", controls["Label2"] is not None)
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
            self.check(f"{control} placed at {(left, top, w, h)}", ok, f"screen extents {got}")
        for control in ("Command1", "Combo1", "Label2", "Picture1"):
            self.require(f"{control} found", controls[control] is not None)

        self.check("combo starts at C3", combo_text(controls["Combo1"]) == "C3",
                   repr(combo_text(controls["Combo1"])))
        label = fresh(controls["Label2"]).name
        self.check("value label starts as Label2", label == "Label2", repr(label))
        self.check("output area starts empty", fresh(controls["Picture1"]).description == "",
                   repr(controls["Picture1"].description))

        recorder = self.recorder
        for number, hold in enumerate(HOLDS):
            quorvane.pick_pitch(self, controls["Combo1"], hold["pitch"])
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
            pressed_at, overhead = quorvane.hold_button(extents(controls["Command1"]), hold["seconds"])
            heard = quorvane.analyse_hold(self, recorder, name, pressed_at, hold["seconds"], 60 + hold["position"])
            label = quorvane.check_verdict(self, controls["Label2"], controls["Picture1"], hold["seconds"],
                                           heard["sounding"] if heard else None, label,
                                           heard["latency"] if heard else None)
            if heard:
                heard["overhead"] = overhead
                self.results.append((name, heard, label))
            if number == 0:
                path = os.path.join(args.artifacts, "window.png")
                if self.check("screenshot saved", screenshot(path, (wx, wy, width, height))):
                    print(f"  screenshot: {path}")

        # Qt's own texts speak Japanese like the window: the tempo box's context menu.
        if controls["Text1"] is not None:
            items = [item.split("\t")[0] for item in context_menu_items(controls["Text1"])]
            self.check("the tempo box's context menu is Qt's Japanese one", items == QT_MENU_JA, repr(items))

        # Close while a note is held: closing must end the program and silence the note.
        x, y = centre(extents(controls["Command1"]))
        run(["xdotool", "mousemove", str(x), str(y), "mousedown", "1"])
        time.sleep(0.3)
        samples, start = recorder.samples()
        held = samples[int((time.monotonic() - 0.15 - start) * RATE):]
        held_level = sound.level(held)
        self.check("a note sounds before closing", held_level > -70, f"{held_level:.1f} dBFS")
        request_close(window)
        status = exit_status(program.process)
        closed_at = time.monotonic()
        run(["xdotool", "mouseup", "1"])
        self.check("closing the window ends the program with status 0", status == 0, f"status {status}")
        self.check("no window left after closing", not visible_windows("Quorvane"))
        time.sleep(0.6)
        self.check("program's audio stream is gone", not self.server.streams(), "; ".join(self.server.streams()))
        samples, start = recorder.samples()
        after = samples[int((closed_at + 0.1 - start) * RATE):]
        self.check("no note sounds after closing", len(after) > RATE // 4 and sound.level(after) < -80,
                   f"{sound.level(after):.1f} dBFS over {len(after) / RATE:.2f} s")

    def open_failure(self, label="no audio", extra_env=None, log_name="varnolet-no-audio.log",
                     shot_name="open-failure.png", said=(), stop_signal=None):
        """The device does not open: the box, no window, and after OK a failed exit. said
        lists texts that the program's standard error must contain. With stop_signal, the
        box is answered by that signal instead of OK, and the program must end as after OK."""
        env = dict(os.environ, **(extra_env or audio.no_audio_server(self.session)))
        program = self.start_program(log_name, env)
        app = wait_for("the program on the accessibility bus", lambda: application(program.pid), 20)
        self.require(f"{label}: program is on the accessibility bus", app is not None,
                     f"exit status {program.process.poll()}")
        message = wait_for("the message box", lambda: find(app, name=OPEN_FAILURE_TEXT), 10)
        self.require(f"{label}: message box says the device cannot be opened", message is not None)
        dialog = find(app, role=pyatspi.ROLE_DIALOG) or find(app, role=pyatspi.ROLE_ALERT)
        self.check(f"{label}: message box titled Varnolet", dialog is not None and dialog.name == "Varnolet",
                   repr(dialog.name if dialog else None))
        boxes = wait_for("the message box window", lambda: visible_windows("Varnolet"), 5)
        self.check(f"{label}: message box is on screen", bool(boxes))
        self.check(f"{label}: no Quorvane window", not visible_windows("Quorvane"))
        if boxes:
            _, bx, by, bw, bh = boxes[0]
            screenshot(os.path.join(args.artifacts, shot_name), (bx, by, bw, bh))
        ok = find(app, pyatspi.ROLE_PUSH_BUTTON, "OK")
        self.require(f"{label}: message box has an OK button", ok is not None)
        if stop_signal is None:
            run(["xdotool", "mousemove", *map(str, centre(extents(ok))), "click", "1"])
        else:
            program.process.send_signal(stop_signal)
        status = exit_status(program.process)
        self.check(f"{label}: program ends with status 1, as after OK", status == 1, f"status {status}")
        output = program.stderr()
        for text in said:
            self.check(f"{label}: standard error names {text}", text in output, repr(output[-400:]))

    def test_open_failure(self):
        self.open_failure()

    def test_open_failure_sigterm(self):
        self.open_failure("SIGTERM during the box", log_name="varnolet-box-sigterm.log",
                          shot_name="open-failure-sigterm.png", stop_signal=signal.SIGTERM)

    def check_lost_release(self, name, when, label, pressed_at, lost_at):
        """A hold whose release never came: judged when it was lost, at lost_at (label is the
        value label then), sounding while held, and silent soon after, the mouse still down."""
        digits = re.fullmatch(r" (\d+)", label or "")
        lowest = quorvane.press_value(TEMPO, (lost_at - pressed_at + 0.05) * 1000)
        highest = quorvane.press_value(TEMPO, 500)
        self.check(f"{name}: the hold is judged when {when}",
                   digits is not None and lowest <= int(digits.group(1)) <= highest,
                   f"label {label!r}, expected ' {lowest}'..' {highest}'")
        time.sleep(1.4)
        samples, start = self.recorder.samples()
        held = sound.level(samples[int((pressed_at + 0.25 - start) * RATE):int((pressed_at + 0.45 - start) * RATE)])
        self.check(f"{name}: the note sounds while held", held > -70, f"{held:.1f} dBFS")
        after = samples[int((lost_at + 0.8 - start) * RATE):int((lost_at + 1.3 - start) * RATE)]
        self.check(f"{name}: the note stops with the mouse still held",
                   len(after) > RATE // 4 and sound.level(after) < -80, f"{sound.level(after):.1f} dBFS")

    def test_lost_release(self):
        """A modal box opens, and then the window is unmapped, while Command1 is held: each time
        the note stops and the hold is judged then, and the mouse-up that follows adds nothing.
        Last, a stop signal ends the program with status 0."""
        program = self.start_program("varnolet-lost-release.log")
        windows = wait_for("the Quorvane window", lambda: visible_windows("Quorvane"), 20)
        self.require("lost release: window is shown", bool(windows))
        app = wait_for("the program on the accessibility bus", lambda: application(program.pid), 15)
        self.require("lost release: program is on the accessibility bus", app is not None)
        frame = wait_for("the window on the accessibility bus", lambda: find(app, name="Quorvane"), 10)
        self.require("lost release: accessible window", frame is not None)
        command1 = find(frame, *ACCESSIBLE["Command1"])
        text1 = find(frame, *ACCESSIBLE["Text1"])
        label2 = quorvane.value_label(frame)
        self.require("lost release: controls found", None not in (command1, text1, label2))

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
        self.require("lost release: the tempo box opens during the hold", bool(boxes))
        label = quorvane.changed_label(label2, "Label2")
        self.check_lost_release("lost release", "the box opens", label, pressed_at, box_at)

        run(["xdotool", "mouseup", "1"])
        time.sleep(0.3)
        self.check("lost release: the mouse-up afterwards changes nothing", fresh(label2).name == label,
                   repr(fresh(label2).name))
        ok = find(app, pyatspi.ROLE_PUSH_BUTTON, "OK")
        self.require("lost release: the box has an OK button", ok is not None)
        run(["xdotool", "mousemove", *map(str, centre(extents(ok))), "click", "1"])
        gone = wait_for("the box to close", lambda: not visible_windows("Varnolet"), 5)
        self.check("lost release: the box closes", bool(gone))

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
        label = quorvane.changed_label(label2, before)
        self.check_lost_release("unmapped", "the window goes", label, pressed_at, unmapped_at)
        run(["xdotool", "mouseup", "1"])
        run(["xdotool", "windowmap", str(window)])
        time.sleep(0.3)
        self.check("unmapped: the mouse-up afterwards changes nothing", fresh(label2).name == label,
                   repr(fresh(label2).name))

        program.process.send_signal(signal.SIGTERM)
        status = exit_status(program.process)
        self.check("SIGTERM ends the program with status 0", status == 0, f"status {status}")
        time.sleep(0.6)
        self.check("SIGTERM: the program's audio stream is gone", not self.server.streams(),
                   "; ".join(self.server.streams()))

    def test_synthesizer_library_missing(self):
        if not args.refusing_preload:
            self.skipTest("no preload that keeps the synthesizer library from loading was given")
        self.open_failure("no synthesizer library", {"LD_PRELOAD": args.refusing_preload},
                          "varnolet-no-library.log", "open-failure-no-library.png",
                          said=("libfluidsynth.so.3", "libfluidsynth3"))


def main():
    global args
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--program", required=True)
    parser.add_argument("--artifacts", required=True)
    parser.add_argument("--server", choices=("pulseaudio", "pipewire"), default="pulseaudio")
    parser.add_argument("--refusing-preload", help="a preload that keeps the synthesizer library from loading")
    args = parser.parse_args()
    args.program = os.path.realpath(args.program)
    os.makedirs(args.artifacts, exist_ok=True)
    args.artifacts = os.path.realpath(args.artifacts)
    return checks.run([EndToEnd(name) for name in ("test_main_window", "test_open_failure",
                                                   "test_open_failure_sigterm", "test_lost_release",
                                                   "test_synthesizer_library_missing")])


if __name__ == "__main__":
    sys.exit(main())
