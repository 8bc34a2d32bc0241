"""Checks the program's window under a real window manager, as a desktop user meets it.

Run by run_window_manager.sh, which provides the display with openbox on it, the audio
server and the accessibility bus. Needs Debian's /usr/bin/python3 (gi, pyatspi).
"""

import argparse
import os
import re
import subprocess
import sys
import time

import pyatspi
from gi.repository import Atspi

from e2e_test import (Checks, application, centre, exit_status, extents, find, fresh, run, visible_windows,
                      wait_for)

COMMAND1 = "押し続けながら音の長さを知る"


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


def has_state(node, state):
    return fresh(node).getState().contains(state)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--program", required=True)
    parser.add_argument("--desktop-entry", required=True)
    parser.add_argument("--artifacts", required=True)
    args = parser.parse_args()
    Atspi.set_timeout(3000, 10000)
    checks = Checks()

    log = open(os.path.join(args.artifacts, "varnolet-wm.log"), "wb")
    program = subprocess.Popen([args.program], stdin=subprocess.DEVNULL, stdout=log,
                               stderr=subprocess.STDOUT)
    try:
        window = wait_for("the Quorvane window", program_window, 20)
        if not checks.check("window is shown", window is not None, f"exit status {program.poll()}"):
            return 1

        active = wait_for("the window to become active", lambda: active_window() == window, 10)
        checks.check("window manager makes the window active", bool(active),
                     f"_NET_ACTIVE_WINDOW {active_window():#x}, window {window:#x}")
        checks.check("the window has the keyboard focus", input_focus() == window,
                     f"input focus {input_focus():#x}")
        wanted = desktop_entry_key(args.desktop_entry, "StartupWMClass")
        checks.check("window class is the desktop entry's StartupWMClass",
                     window_class(window) == ("varnolet", wanted), f"WM_CLASS {window_class(window)}")

        app = wait_for("the program on the accessibility bus", lambda: application(program.pid), 15)
        frame = app and wait_for("the window on the accessibility bus", lambda: find(app, name="Quorvane"), 10)
        command1 = frame and find(frame, pyatspi.ROLE_PUSH_BUTTON, COMMAND1)
        combo1 = frame and find(frame, pyatspi.ROLE_COMBO_BOX)
        if not checks.check("window is on the accessibility bus", bool(command1 and combo1)):
            return 1
        checks.check("window is active for the program", bool(wait_for(
            "the window's active state", lambda: has_state(frame, pyatspi.STATE_ACTIVE), 5)))
        checks.check("Command1 has the focus", bool(wait_for(
            "Command1's focus", lambda: has_state(command1, pyatspi.STATE_FOCUSED), 5)))
        # A real key press: it reaches the window only if the focus is really there.
        run(["xdotool", "key", "Tab"])
        focused = wait_for("Combo1's focus", lambda: has_state(combo1, pyatspi.STATE_FOCUSED) or any(
            has_state(child, pyatspi.STATE_FOCUSED) for child in combo1), 5)
        checks.check("Tab moves the focus on to Combo1", bool(focused))

        # One judgement, for a picture of the window as a user sees it.
        label2 = find(frame, pyatspi.ROLE_LABEL, "Label2")
        x, y = centre(extents(command1))
        run(["xdotool", "mousemove", str(x), str(y)])
        time.sleep(0.3)
        run(["xdotool", "mousedown", "1", "sleep", "0.5", "mouseup", "1"])
        judged = label2 is not None and wait_for("the verdict", lambda: fresh(label2).name != "Label2", 5)
        if checks.check("a hold is judged", bool(judged)):
            time.sleep(0.3)
            path = os.path.join(args.artifacts, "window-openbox.png")
            shot = run(["import", "-window", str(window), "-frame", "-depth", "8", path], timeout=20)
            if shot.returncode == 0:
                print(f"  screenshot: {path}")

        # Closed through the window manager's own key, the program ends normally.
        run(["xdotool", "key", "alt+F4"])
        status = exit_status(program)
        checks.check("Alt+F4 closes the window and the program ends with status 0", status == 0,
                     f"status {status}")
    finally:
        if program.poll() is None:
            program.kill()
            program.wait(timeout=5)
        log.close()
    return checks.report()


if __name__ == "__main__":
    sys.exit(main())
