"""The real program started in the odd ways a desktop or a shell may start it:

- its standard error a pipe nobody reads any more, and no usable soundfont: the line
  saying why cannot be written, and the box must still come up (status 1 after it);
- with a stop signal ignored, as nohup and a shell's background job start it: that signal
  must leave it running, and one not ignored must still end it in order (status 0);
- under a memory limit too small for it (ulimit -v): the box, and a line that says
  memory ran out rather than blaming the audio server (status 1 after the box).
"""

import argparse
import os
import signal
import sys
import time

import quorvane  # noqa: F401 (puts tests/support on the path)

from live import audio, checks, display
from live.display import visible_windows
from live.process import exit_status, wait_for
from live.program import Program, desktop_env
from live.session import Session

# (signal ignored at start, signal that must still end the program)
IGNORED_AT_START = [
    (signal.SIGHUP, signal.SIGTERM),  # nohup varnolet &
    (signal.SIGINT, signal.SIGHUP),   # varnolet & in a shell without job control
]

# Address space limits in MiB, all below what the program takes to run (about 660 MiB,
# most of it reserved, not used): each gave the box blaming the audio server (a protocol
# error or no connection). Below about 300 MiB what is left depends on how many threads
# are alive at once (each reserves its stack and a malloc arena), and a Qt thread that
# cannot start leaves Qt itself waiting for it for good: out of the program's hands.
MEMORY_LIMITS_MIB = [500, 400]

args = None


class StartUp(checks.LiveTest):
    @classmethod
    def setUpClass(cls):
        cls.session = Session("start-up", bus=False, hang_limit=150).__enter__()
        cls.addClassCleanup(cls.session.__exit__)
        display.Xvfb(cls.session, log_dir=args.artifacts)
        cls.server = audio.PulseAudio(cls.session, log_dir=args.artifacts)
        cls.server.start()
        cls.server.export()

    def box_then_status_1(self, label, program):
        """The start-up failure's box comes up; a stop signal during it ends the program
        as OK would, with status 1."""
        boxes = wait_for("the box", lambda: program.process.poll() is not None or visible_windows("Varnolet"), 20, 0.1)
        shown = program.process.poll() is None and bool(boxes)
        self.check(f"{label}: the box is shown", shown, f"exit status {program.process.poll()}")
        self.check(f"{label}: no Quorvane window", not visible_windows("Quorvane"))
        if program.process.poll() is None:
            program.process.send_signal(signal.SIGTERM)
        status = exit_status(program.process)
        self.check(f"{label}: status 1, as after OK", status == 1, f"status {status}")

    def test_closed_standard_error(self):
        not_a_font = os.path.join(args.artifacts, "not-a-soundfont.sf2")
        with open(not_a_font, "w") as out:
            out.write("not a soundfont\n")
        reader, writer = os.pipe()
        os.close(reader)
        with os.fdopen(writer, "wb") as closed_pipe:
            program = Program([args.program], closed_pipe, env=desktop_env(accessible=False), font=not_a_font,
                              stdout=os.devnull)
        self.addCleanup(program.stop)
        self.box_then_status_1("standard error on a closed pipe, no soundfont", program)

    def test_signals_ignored_at_start(self):
        font = os.path.join(args.artifacts, "steady-tone.sf2")
        from live import fonts
        fonts.write(font)
        for ignored, ending in IGNORED_AT_START:
            label = f"{ignored.name} ignored at start"
            log = os.path.join(args.artifacts, f"varnolet-{ignored.name}-ignored.log")
            # The shell's trap with an empty action ignores the signal, and exec keeps it so.
            program = Program(["sh", "-c", f'trap "" {ignored.name[3:]} && exec "$0"', args.program], log,
                              env=desktop_env(accessible=False), font=font)
            self.addCleanup(program.stop)
            shown = wait_for("the Quorvane window", lambda: visible_windows("Quorvane"), 20)
            if not self.check(f"{label}: the window is shown", bool(shown), f"exit status {program.process.poll()}"):
                continue
            program.process.send_signal(ignored)
            time.sleep(1.0)
            self.check(f"{label}: {ignored.name} leaves it running", program.process.poll() is None
                       and bool(visible_windows("Quorvane")), f"exit status {program.process.poll()}")
            program.process.send_signal(ending)
            status = exit_status(program.process)
            self.check(f"{label}: {ending.name} still ends it with status 0", status == 0, f"status {status}")

    def test_too_little_memory(self):
        for limit in MEMORY_LIMITS_MIB:
            label = f"ulimit -v {limit} MiB"
            log = os.path.join(args.artifacts, f"varnolet-{limit}-mib.log")
            program = Program(["sh", "-c", f'ulimit -v {limit * 1024} && exec "$0"', args.program], log,
                              env=desktop_env(accessible=False), stderr=log, stdout=os.devnull)
            self.addCleanup(program.stop)
            self.box_then_status_1(label, program)
            said = program.stderr()
            lines = [line for line in said.splitlines() if line.startswith("varnolet: ")]
            print(f"  {label}: {lines}")
            self.check(f"{label}: one line of the program's, saying memory ran out",
                       len(lines) == 1 and lines[0].startswith("varnolet: memory ran out"), repr(said[-600:]))


def main():
    global args
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--program", required=True)
    parser.add_argument("--artifacts", required=True)
    args = parser.parse_args()
    os.makedirs(args.artifacts, exist_ok=True)
    args.program, args.artifacts = map(os.path.realpath, (args.program, args.artifacts))
    return checks.run([StartUp(name) for name in ("test_closed_standard_error", "test_signals_ignored_at_start",
                                                  "test_too_little_memory")])


if __name__ == "__main__":
    sys.exit(main())
