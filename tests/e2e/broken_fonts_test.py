"""The real program with the system's soundfonts replaced by broken ones, under a memory
limit: a font claiming 4 GiB of tables as the default, a text file as FluidSynth's own
default, the packaged fonts missing (a tmpfs over /usr/share/sounds/sf2 and sf3 in the
program's own mount namespace). It must show its box (not abort), say in one line of its
own which fonts it tried and why, and end on SIGTERM during the box as after OK (status 1).
"""

import argparse
import os
import signal
import sys
import time

import quorvane  # noqa: F401 (puts tests/support on the path)

from live import checks, display
from live.process import exit_status, wait_for
from live.program import Program, desktop_env
from live.session import Session

EXPECTED = ("varnolet: no General MIDI soundfont could be loaded (/usr/share/sounds/sf3/default-GM.sf3: "
            "not a SoundFont; /usr/share/sounds/sf2/default-GM.sf2: damaged; /usr/share/sounds/sf2/FluidR3_GM.sf2: "
            "not found; /usr/share/sounds/sf2/TimGM6mb.sf2: not found; /usr/share/sounds/sf3/MuseScore_General.sf3: "
            "not found).")

args = None


class BrokenFonts(checks.LiveTest):
    def test_box_and_one_line(self):
        session = Session("broken-fonts", bus=False, hang_limit=45).__enter__()
        self.addCleanup(session.__exit__)
        display.Xvfb(session, log_dir=args.artifacts)
        not_a_font = os.path.join(args.artifacts, "not-a-soundfont.sf3")
        with open(not_a_font, "w") as out:
            out.write("not a soundfont\n")
        log = os.path.join(args.artifacts, "varnolet-broken-fonts.log")
        # Under this limit a table sized from the unchecked claim cannot be had.
        program = Program(["sh", "-c", 'ulimit -v 1500000 && exec "$0"', args.program],
                          os.devnull, env=desktop_env(accessible=False), font=(args.broken_font, not_a_font),
                          stderr=log)
        self.addCleanup(program.stop)
        wait_for("the program's line", lambda: os.path.getsize(log) > 0, 10, 0.1)
        # The box is up soon after the line; the signal handler is in place before it shows.
        time.sleep(1.5)
        program.process.send_signal(signal.SIGTERM)
        status = exit_status(program.process)
        said = program.stderr()
        print(f"status {status}; standard error:\n{said}")
        self.check("status 1, as after OK", status == 1, f"status {status}")
        self.check("exactly the line naming each font tried and why", said.rstrip("\n") == EXPECTED,
                   f"expected {EXPECTED!r}")


def main():
    global args
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--program", required=True)
    parser.add_argument("--broken-font", required=True)
    parser.add_argument("--artifacts", required=True)
    args = parser.parse_args()
    os.makedirs(args.artifacts, exist_ok=True)
    args.program, args.broken_font, args.artifacts = map(os.path.realpath,
                                                         (args.program, args.broken_font, args.artifacts))
    return checks.run([BrokenFonts("test_box_and_one_line")])


if __name__ == "__main__":
    sys.exit(main())
