"""Runs a command inside a run of its own, or starts one server for a caller that
manages it itself.

  live [--name NAME] [--logs DIR] [--hang-limit SECONDS] [--no-bus] [--no-accessibility]
       [--x [--openbox]] [--pulseaudio] -- COMMAND...
      COMMAND runs in a runtime directory of its own (XDG_RUNTIME_DIR) with a session bus
      and the accessibility bus (unless told not to), on an Xvfb display (DISPLAY), with a
      PulseAudio server with a listened null sink, nullsink (PULSE_SERVER and the rest);
      everything is ended by its id when COMMAND ends, and its status is this one's.
  live pulseaudio DIR [--sink NAME]
      becomes the PulseAudio server every run uses (the same process: its id is the
      caller's to end), with its socket at DIR/native and its state in DIR.

(live is `python3 tests/support/live`, or `python3 -m live` from tests/support.)
"""

import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

from live import audio, display, process  # noqa: E402
from live.session import OutOfTime, Session  # noqa: E402


def exec_pulseaudio(arguments):
    parser = argparse.ArgumentParser(prog="live pulseaudio")
    parser.add_argument("dir")
    parser.add_argument("--sink", default="nullsink")
    args = parser.parse_args(arguments)
    env = dict(os.environ, **audio.pulseaudio_environment(args.dir), DBUS_SESSION_BUS_ADDRESS="disabled:")
    command = audio.pulseaudio_command(os.path.join(args.dir, "native"), (args.sink,))
    os.execvpe(command[0], command, env)


def run_inside(arguments):
    parser = argparse.ArgumentParser(prog="live", description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--name", default="run")
    parser.add_argument("--logs", help="where the servers' logs go (default: the runtime directory)")
    parser.add_argument("--hang-limit", type=float)
    parser.add_argument("--no-bus", action="store_true")
    parser.add_argument("--no-accessibility", action="store_true")
    parser.add_argument("--x", action="store_true", help="an Xvfb display")
    parser.add_argument("--openbox", action="store_true", help="openbox on the display")
    parser.add_argument("--pulseaudio", action="store_true", help="a PulseAudio server with a null sink")
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args(arguments)
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    if not command:
        parser.error("no command given")
    if args.logs:
        os.makedirs(args.logs, exist_ok=True)
    try:
        with Session(args.name, bus=not args.no_bus, accessibility=not args.no_accessibility,
                     hang_limit=args.hang_limit) as session:
            if args.pulseaudio:
                server = audio.PulseAudio(session, log_dir=args.logs)
                server.start()
                server.export()
            if args.x or args.openbox:
                screen = display.Xvfb(session, log_dir=args.logs)
                if args.openbox:
                    screen.start_openbox(session, log_dir=args.logs)
            child = process.start(command, stdout=sys.stdout, log=sys.stderr)
            return child.wait()
    except (process.Missing, RuntimeError, OutOfTime) as error:
        print(f"live: {error}", file=sys.stderr)
        return 1


if __name__ == "__main__":
    if sys.argv[1:2] == ["pulseaudio"]:
        exec_pulseaudio(sys.argv[2:])
    sys.exit(run_inside(sys.argv[1:]))
