"""Checks the program's window under a real window manager, as a desktop user meets it:
started on a display with openbox on it, with an audio server and an accessibility bus
of the run's own. Needs Debian's /usr/bin/python3 (gi, pyatspi) and
scripts/install-deps.sh test.
"""

import argparse
import os
import re
import sys
import time

import pyatspi

import quorvane  # noqa: F401 (puts tests/support on the path)

from live import audio, checks, display
from live.atspi import application, centre, extents, find, fresh, has_state
from live.display import screenshot, visible_windows
from live.process import exit_status, require_tools, run, wait_for
from live.program import Program, desktop_env
from live.session import Session

COMMAND1 = "押し続けながら音の長さを知る"

args = None


def program_window():
    windows = visible_windows("Quorvane")
    return windows[0][0] if windows else None


def active_window():
    found = re.search(r"window id # (0x[0-9a-f]+)", run(["xprop", "-root", "_NET_ACTIVE_WINDOW"]).stdout)
    return int(found.group(1), 16) if found else 0


def input_focus():
    return int(run(["xdotool", "getwindowfocus"]).stdout.strip() or 0)


def window_class(window):
    """WM_CLASS as (instance, class)."""
    return tuple(re.findall(r'"([^"]*)"', run(["xprop", "-id", str(window), "WM_CLASS"]).stdout))


def desktop_entry_key(path, key):
    with open(path, encoding="utf-8") as entry:
        for line in entry:
            if line.startswith(key + "="):
                return line.rstrip("\n").split("=", 1)[1]
    return None


class WindowManager(checks.LiveTest):
    def setUp(self):
        super().setUp()
        require_tools("test", "xdotool", "xprop", "import")
        session = Session("wm", hang_limit=120).__enter__()
        self.addCleanup(session.__exit__)
        # The program needs a sound server to start; nothing here listens to it.
        server = audio.PulseAudio(session, log_dir=args.artifacts)
        server.start()
        server.export()
        screen = display.Xvfb(session, log_dir=args.artifacts)
        screen.start_openbox(session, log_dir=args.artifacts)
        print(f"window manager: display {screen.name}, openbox, artifacts {args.artifacts}")

    def test_window_under_openbox(self):
        program = Program([args.program], os.path.join(args.artifacts, "varnolet-wm.log"), env=desktop_env())
        self.addCleanup(program.stop)
        window = wait_for("the Quorvane window", program_window, 20)
        self.require("window is shown", window is not None, f"exit status {program.process.poll()}")

        active = wait_for("the window to become active", lambda: active_window() == window, 10)
        self.check("window manager makes the window active", bool(active),
                   f"_NET_ACTIVE_WINDOW {active_window():#x}, window {window:#x}")
        self.check("the window has the keyboard focus", input_focus() == window, f"input focus {input_focus():#x}")
        wanted = desktop_entry_key(args.desktop_entry, "StartupWMClass")
        self.check("window class is the desktop entry's StartupWMClass",
                   window_class(window) == ("varnolet", wanted), f"WM_CLASS {window_class(window)}")

        app = wait_for("the program on the accessibility bus", lambda: application(program.pid), 15)
        frame = app and wait_for("the window on the accessibility bus", lambda: find(app, name="Quorvane"), 10)
        command1 = frame and find(frame, pyatspi.ROLE_PUSH_BUTTON, COMMAND1)
        combo1 = frame and find(frame, pyatspi.ROLE_COMBO_BOX)
        self.require("window is on the accessibility bus", bool(command1 and combo1))
        self.check("window is active for the program", bool(wait_for(
            "the window's active state", lambda: has_state(frame, pyatspi.STATE_ACTIVE), 5)))
        self.check("Command1 has the focus", bool(wait_for(
            "Command1's focus", lambda: has_state(command1, pyatspi.STATE_FOCUSED), 5)))
        # A real key press: it reaches the window only if the focus is really there.
        run(["xdotool", "key", "Tab"])
        focused = wait_for("Combo1's focus", lambda: has_state(combo1, pyatspi.STATE_FOCUSED) or any(
            has_state(child, pyatspi.STATE_FOCUSED) for child in combo1), 5)
        self.check("Tab moves the focus on to Combo1", bool(focused))

        # One judgement, for a picture of the window as a user sees it.
        label2 = find(frame, pyatspi.ROLE_LABEL, "Label2")
        x, y = centre(extents(command1))
        run(["xdotool", "mousemove", str(x), str(y)])
        time.sleep(0.3)
        run(["xdotool", "mousedown", "1", "sleep", "0.5", "mouseup", "1"])
        judged = label2 is not None and wait_for("the verdict", lambda: fresh(label2).name != "Label2", 5)
        if self.check("a hold is judged", bool(judged)):
            time.sleep(0.3)
            path = os.path.join(args.artifacts, "window-openbox.png")
            if screenshot(path, window=window):
                print(f"  screenshot: {path}")

        # Closed through the window manager's own key, the program ends normally.
        run(["xdotool", "key", "alt+F4"])
        status = exit_status(program.process)
        self.check("Alt+F4 closes the window and the program ends with status 0", status == 0, f"status {status}")


def main():
    global args
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--program", required=True)
    parser.add_argument("--desktop-entry", required=True)
    parser.add_argument("--artifacts", required=True)
    args = parser.parse_args()
    os.makedirs(args.artifacts, exist_ok=True)
    args.program, args.desktop_entry, args.artifacts = map(os.path.realpath,
                                                           (args.program, args.desktop_entry, args.artifacts))
    return checks.run([WindowManager("test_window_under_openbox")])


if __name__ == "__main__":
    sys.exit(main())
