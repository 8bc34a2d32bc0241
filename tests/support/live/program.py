"""The program under test, started as a desktop starts it and ended by its id.

With a soundfont given, it runs in a mount namespace of its own where the system's
soundfont folders hold only that font (with_fonts.sh): nothing outside it changes.
"""

import os
import signal
import time

from .process import end, start

WITH_FONTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "with_fonts.sh")

# Settings of the caller's that would change the program's size or look.
_DESKTOP_ONLY = ("QT_STYLE_OVERRIDE", "QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS", "QT_ENABLE_HIGHDPI_SCALING")


def with_fonts(command, sf2, sf3=None):
    """The command, seeing sf2 as the system's default-GM.sf2 and sf3 (sf2 when not given)
    as its default-GM.sf3; the command as it is without a font."""
    if not sf2:
        return list(command)
    return ["bash", WITH_FONTS, sf2, sf3 or sf2, *command]


def desktop_env(base=None, accessible=True, platform="xcb", **extra):
    """The program's environment as a desktop gives it: UTF-8 for its Japanese text, Qt on
    the given platform at the designed size whatever the caller's settings, and (with
    accessible) its widgets on the accessibility bus."""
    env = {key: value for key, value in (os.environ if base is None else base).items() if key not in _DESKTOP_ONLY}
    env.update(LANG="C.UTF-8", LC_ALL="C.UTF-8", QT_QPA_PLATFORM=platform)
    if accessible:
        env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
    else:
        env.pop("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", None)
    env.update(extra)
    return env


class Program:
    """The program (or a note player of bench/) started with command's arguments. log
    takes its standard output and, unless stderr names a file of its own, its standard
    error; font puts a test soundfont in place of the system's for it alone (or a pair:
    the default-GM.sf2 and the default-GM.sf3 it sees)."""

    def __init__(self, command, log, env=None, font=None, stderr=None, stdout=None):
        self.started = time.monotonic()
        self.log_path = log if isinstance(log, str) else getattr(log, "name", None)
        self.err_path = stderr or self.log_path
        if stderr:
            open(stderr, "wb").close()
        if isinstance(log, str):
            open(log, "wb").close()
        fonts = font if isinstance(font, (tuple, list)) else (font, None)
        self.process = start(with_fonts(command, *fonts), env=env, log=stderr or log,
                             stdout=stdout if stdout is not None else (log if stderr else None))
        self.pid = self.process.pid

    def stderr(self):
        with open(self.err_path, errors="replace") as text:
            return text.read()

    def stall(self, seconds):
        """Stops the program as a busy machine or a debugger would, then lets it go on."""
        self.process.send_signal(signal.SIGSTOP)
        time.sleep(seconds)
        self.process.send_signal(signal.SIGCONT)

    def stop(self):
        end(self.process)
