"""Figures of the program's audio output, each beside a reference measured in the same run.

  idle      CPU of the program over 30 s, idle on Xvfb, and its server's extra CPU (the server
            with our client minus a server with none); reference: FluidSynth's own pulseaudio
            driver at a 64-frame period (varnolet_reference_driver), and the server alone.
  click     a real X button press (XTest, the call xdotool makes) to the onset at the null
            sink's monitor (recorded asking for 1 ms, so the sink mixes at most 1 ms ahead):
            median and worst, and the first press after 10 s of silence; reference: the
            old driver's note-on to onset, measured the same way.
  load      2 minutes of presses while stress-ng keeps every core busy: the underflows the
            output counted, and runs of exact zeros inside the notes of the recording;
            reference: the old driver, playing notes on a second sink at the same time.
  restart   the server killed and started again: time until the program's stream is back
            and until the first press that sounds; reference: the old driver, on the same
            server at the same time.
  heard     heard length minus held length for holds of 62.5 ms to 2 s, and press to onset
            and release to note-off heard, with a soundfont whose one preset is a steady
            tone that starts and stops within a millisecond (tests/support/live/fonts.py,
            put in place of the system's in a mount namespace of the program's own): on a
            fresh program, then after two forced stalls of 150 ms and 15 s of quiet; on
            PulseAudio and on PipeWire; reference: the old driver playing the same holds.
  rapid     1,000 rapid holds with random gaps on the steady-tone soundfont, most of them while
            the output still plays out the last note (its tail state): the presses heard late
            (an onset more than 10 ms after the run's median).

Every server, display and client is started through tests/support/live, in a runtime
directory with a session and an accessibility bus of the run's own, and ended by its id.
Figures are printed, never asserted. Needs Debian's /usr/bin/python3 (numpy, gi, pyatspi).
"""

import argparse
import os
import signal
import subprocess
import sys
import threading
import time

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "support"))
from live import audio, display as displays, fonts, sound  # noqa: E402
from live.audio import FifoRecorder  # noqa: E402
from live.audio import PulseRecorder as Recorder  # noqa: E402
from live.display import ButtonTimes, visible_windows  # noqa: E402
from live.process import Missing, context_switches, cpu_seconds, end, require_tools, start, thread_policies  # noqa: E402
from live.process import wait_for as wait  # noqa: E402
from live.program import desktop_env, with_fonts  # noqa: E402
from live.session import Session  # noqa: E402
from live.sound import gaps_inside_notes, onsets  # noqa: E402

COMMAND1_CENTRE = (32 + 129 // 2, 16 + 33 // 2)  # in the window's client area


def wait_for(probe, timeout, interval=0.02):
    return wait(None, probe, timeout, interval)


def uptime():
    return subprocess.run(["uptime"], capture_output=True, text=True).stdout.strip()


class Cost:
    def __init__(self, pid):
        self.pid = pid
        self.cpu, self.switches, self.at = cpu_seconds(pid), context_switches(pid), time.monotonic()

    def figures(self):
        elapsed = time.monotonic() - self.at
        return ((cpu_seconds(self.pid) - self.cpu) / elapsed * 100.0,
                (context_switches(self.pid) - self.switches) / elapsed)


def idle_cpu(watched, seconds, width):
    """Each watched process's share of one core over seconds of quiet, printed with its
    context switches and the load around it; the shares by name."""
    costs = {name: Cost(process.pid) for name, process in watched.items()}
    print(f"  load at start: {uptime()}")
    time.sleep(seconds)
    figures = {name: cost.figures() for name, cost in costs.items()}
    print(f"  load at end:   {uptime()}")
    for name, (cpu, wakeups) in figures.items():
        print(f"  {name:<{width}} {cpu:6.2f} % of one core   {wakeups:8.0f} context switches/s")
    return {name: figure[0] for name, figure in figures.items()}


# ---------------------------------------------------------------- servers and clients

def Pulse(session, name, sinks=("nullsink",), suspend_on_idle=False, pipe_sink=None):
    """A PulseAudio server of its own with null sinks that nobody listens to unless a
    figure says so, in real time where the system allows it, as a desktop's runs."""
    return audio.PulseAudio(session, name, sinks, listen=(), suspend_on_idle=suspend_on_idle, pipe_sink=pipe_sink,
                            realtime=True)


def PipeWire(session, name, sinks=("nullsink",)):
    """A PipeWire server of its own with its PulseAudio service and null sinks."""
    return audio.PipeWire(session, name, sinks, pulse=True)


def client_env(server, sink):
    """A client of the server playing to sink, its home directory the server's."""
    return server.env(PULSE_SINK=sink, HOME=server.dir)


# On a PipeWire server the program takes PipeWire's own protocol first and its PulseAudio
# service only when that fails: each path is forced, the other hidden from it.
PIPEWIRE_PATHS = ("native", "pulse")
PATH_LABELS = {"native": "PipeWire's own protocol", "pulse": "PipeWire's PulseAudio service"}


def pipewire_program_env(session, server, sink, path):
    """The program's environment on a PipeWire server for path (native or pulse), playing
    to sink; the path not taken is hidden, and so is JACK."""
    env = client_env(server, sink)
    env.update(JACK_DEFAULT_SERVER=f"varnolet-bench-none-{os.getpid()}", JACK_NO_START_SERVER="1")
    if path == "native":
        env.update(audio.no_pulse_server(session))
        env.pop("PULSE_SINK", None)
        # Its stream goes to sink as PipeWire's own clients are sent: by target.object.
        env["PIPEWIRE_NODE"] = sink
    else:
        env["PIPEWIRE_REMOTE"] = session.path("no-such-pipewire")
    return env


def program_path(server, pid):
    """Which protocol the program's stream came by: its PipeWire client's process is the
    program itself (native) or the PulseAudio service (pulse)."""
    pids = [c.get("pipewire.sec.pid") for c in server.objects("Client") if c.get("application.name") == "Varnolet"]
    if not pids:
        return "no stream"
    return "native" if str(pid) in pids else "pulse"


class Program:
    """The real program on the display, its press button under the pointer."""

    def __init__(self, path, env, pointer, log, font=None, accessible=False):
        self.process = start(with_fonts([path], font), env=desktop_env(env, accessible=accessible), log=log)
        windows = wait_for(lambda: visible_windows("Quorvane"), 20)
        if not windows:
            raise RuntimeError("the program's window did not appear; see " + log.name)
        _, x, y, _, _ = windows[0]
        self.pointer = pointer
        pointer.move(x + COMMAND1_CENTRE[0], y + COMMAND1_CENTRE[1])

    def press(self, hold):
        at = self.pointer.button(True)
        time.sleep(hold)
        self.pointer.button(False)
        return at

    def hold(self, hold):
        """A hold of that length: when the button went down and when it came up."""
        down = self.pointer.button(True)
        time.sleep(max(down + hold - time.monotonic(), 0))
        return down, self.pointer.button(False)

    def stall(self, seconds):
        """Stops the program as a busy machine or a debugger would, then lets it go on."""
        self.process.send_signal(signal.SIGSTOP)
        time.sleep(seconds)
        self.process.send_signal(signal.SIGCONT)


class NotePlayer:
    """A note player of bench/ (note_schedule.h): it plays notes itself, when asked to."""

    def __init__(self, args, env, seconds, notes=None, font=None, key=None):
        args = [*args, "--seconds", str(seconds)]
        if notes:
            args += ["--notes", str(notes[0] * 1000), str(notes[1] * 1000)]
        if key is not None:
            args += ["--key", str(key)]
        self.process = start(with_fonts(args, font), env=env, stdout=subprocess.PIPE)
        self.note_ons, self.lines = [], []
        self.ready = threading.Event()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        if not self.ready.wait(10):
            raise RuntimeError(f"{args[0]} did not start")

    def _read(self):
        for line in self.process.stdout:
            words = line.decode().split()
            self.lines.append(line.decode().strip())
            if words == ["ready"]:
                self.ready.set()
            elif len(words) == 2 and words[0] == "note-on":
                self.note_ons.append(float(words[1]))

    def finish(self, timeout):
        self.process.wait(timeout=timeout)
        self.reader.join(timeout=5)


def Reference(path, env, seconds, notes=None, period=64, font=None, key=None):
    """The old path: FluidSynth's own pulseaudio driver thread at a 64-frame period."""
    return NotePlayer([path, "--period", str(period)], env, seconds, notes, font, key)


# ---------------------------------------------------------------- figures from recordings

def heard_notes(recorder, holds, before=0.02):
    return sound.heard_notes(recorder, holds, fonts.PERIOD, before)


def spread(values, unit=1000.0):
    if not values:
        return "none heard"
    scaled = [v * unit for v in values]
    worst = max(scaled, key=abs)
    return f"median {np.median(scaled):+.1f}, worst {worst:+.1f} ms (n = {len(scaled)})"


def find_value_label(pid):
    """The value label of the program's window, through the accessibility bus; None without one."""
    try:
        import pyatspi
        from live.atspi import application, find
        app = wait_for(lambda: application(pid), 15, 0.2)
        frame = app and wait_for(lambda: find(app, name="Quorvane"), 10, 0.2)
        return frame and find(frame, pyatspi.ROLE_LABEL, description="押した長さの値")
    except Exception:
        return None


def read_value(label):
    if label is None:
        return None
    try:
        label.clear_cache()
        return int(label.name.strip())
    except Exception:
        return None


def verdict_errors(values, held_ms, tempo=120):
    """How far the length each verdict was judged from lies from the length the X server
    timed: the press value shown is tempo / seconds rounded, so a whole millisecond it came
    from is found exactly where the value is that fine (holds of a few hundred ms)."""
    errors = []
    for value, held in zip(values, held_ms):
        if value is None or held <= 0:
            continue
        judged = [ms for ms in range(max(held - 50, 1), held + 51) if round(tempo * 1000.0 / ms) == value]
        errors.append(min((ms - held for ms in judged), key=abs) if judged else None)
    known = [e for e in errors if e is not None]
    if not known:
        return f"not measured ({len(values)} verdicts read, {len(held_ms)} holds timed)"
    return (f"median {np.median(known):+.1f} ms, worst {max(known, key=abs):+d} ms over {len(known)} holds"
            + (f" ({len(errors) - len(known)} more than 50 ms off)" if len(known) < len(errors) else ""))


def summary(delays):
    heard = [d * 1000 for d in delays if d is not None]
    if not heard:
        return "no press sounded"
    silent = len(delays) - len(heard)
    return (f"median {np.median(heard):.1f} ms, worst {max(heard):.1f} ms, best {min(heard):.1f} ms "
            f"(n = {len(heard)}{f', {silent} silent' if silent else ''})")


# ---------------------------------------------------------------- the figures

def idle_figures(args, session, display):
    print(f"\n== Idle cost over {args.idle_seconds:.0f} s (five servers side by side) ==", flush=True)
    # A plain server keeps its sink running as long as a client is connected; a desktop's
    # also suspends a sink that nobody plays to. The old driver never stops playing.
    servers = {"alone": Pulse(session, "idle-alone"), "ours": Pulse(session, "idle-ours"),
               "old": Pulse(session, "idle-old"),
               "desktop alone": Pulse(session, "idle-desk-alone", suspend_on_idle=True),
               "desktop ours": Pulse(session, "idle-desk-ours", suspend_on_idle=True)}
    for server in servers.values():
        server.start()
    with open(os.path.join(args.artifacts, "idle-varnolet.log"), "wb") as log:
        program = Program(args.program, client_env(servers["ours"], "nullsink"), display, log)
    with open(os.path.join(args.artifacts, "idle-varnolet-desktop.log"), "wb") as log:
        desktop_program = Program(args.program, client_env(servers["desktop ours"], "nullsink"), display, log)
    reference = Reference(args.reference, client_env(servers["old"], "nullsink"), args.idle_seconds + 30)
    time.sleep(7.0)  # start-up done, any first buffer played out, idle sinks suspended
    watched = {"program": program.process, "reference": reference.process,
               **{f"server {name}": server.process for name, server in servers.items()}}
    cpu = idle_cpu(watched, args.idle_seconds, width=22)
    print(f"  program:  {cpu['program']:.2f} % of one core    "
          f"reference (FluidSynth pulseaudio driver, period 64): {cpu['reference']:.2f} %   goal <= 1 %")
    print(f"  server's extra CPU, plain server: with the program {cpu['server ours'] - cpu['server alone']:+.2f} %, "
          f"with the reference {cpu['server old'] - cpu['server alone']:+.2f} % "
          f"(server alone {cpu['server alone']:.2f} %)   goal <= 1 %")
    print(f"  server's extra CPU, server that suspends idle sinks: with the program "
          f"{cpu['server desktop ours'] - cpu['server desktop alone']:+.2f} % "
          f"(server alone {cpu['server desktop alone']:.2f} %)")
    for process in (program.process, desktop_program.process, reference.process,
                    *(server.process for server in servers.values())):
        end(process)
    pipewire_idle_figures(args, session, display)


def pipewire_idle_figures(args, session, display):
    print(f"\n== Idle cost on PipeWire over {args.idle_seconds:.0f} s (four servers side by side, each with "
          f"WirePlumber and its PulseAudio service) ==", flush=True)
    servers = {name: PipeWire(session, "idle-pw-" + name) for name in ("alone", "native", "pulse", "old")}
    for server in servers.values():
        server.start()
    programs = {}
    for path in PIPEWIRE_PATHS:
        with open(os.path.join(args.artifacts, f"idle-pipewire-{path}-varnolet.log"), "wb") as log:
            programs[path] = Program(args.program, pipewire_program_env(session, servers[path], "nullsink", path),
                                     display, log)
    reference = Reference(args.reference, client_env(servers["old"], "nullsink"), args.idle_seconds + 30)
    time.sleep(7.0)  # start-up done, idle nodes suspended by WirePlumber
    for path, program in programs.items():
        taken = program_path(servers[path], program.process.pid)
        print(f"  program asked to take {PATH_LABELS[path]}: its stream came by {PATH_LABELS.get(taken, taken)}")
    watched = {f"program ({path})": program.process for path, program in programs.items()}
    watched["reference"] = reference.process
    for name, server in servers.items():
        # The daemon, and the PulseAudio service beside it (started after WirePlumber).
        watched[f"pipewire {name}"] = server.process
        watched[f"pipewire-pulse {name}"] = server.processes[2]
    cpu = idle_cpu(watched, args.idle_seconds, width=24)

    def extra(name):
        return sum(cpu[f"{daemon} {name}"] - cpu[f"{daemon} alone"] for daemon in ("pipewire", "pipewire-pulse"))
    for path in PIPEWIRE_PATHS:
        print(f"  program through {PATH_LABELS[path]}: {cpu[f'program ({path})']:.2f} % of one core, "
              f"the daemon's extra (pipewire and pipewire-pulse) {extra(path):+.2f} %   goal 0.0 % and <= 1 %")
    print(f"  reference (FluidSynth pulseaudio driver, period 64, through the PulseAudio service): "
          f"{cpu['reference']:.2f} %, the daemon's extra {extra('old'):+.2f} %")
    for process in (*(program.process for program in programs.values()), reference.process):
        end(process)
    for server in servers.values():
        server.stop()


def click_figures(args, session, display):
    print(f"\n== Click to sound: {args.presses} presses, then {args.silent_presses} after 10 s of silence ==",
          flush=True)
    server = Pulse(session, "click", sinks=("ours", "old"))
    server.start()
    # The null sink mixes ahead by the smallest latency asked of it, and its monitor
    # shows a sound when it is mixed: a recorder asking for 1 ms keeps that to 1 ms.
    keeper = start(["parec", "--latency-msec=5", "-d", "ours.monitor", "--raw"], env=server.env())
    recorder = Recorder("ours", server.env(), latency_ms=1)
    recorder.wait_running()
    with open(os.path.join(args.artifacts, "click-varnolet.log"), "wb") as log:
        program = Program(args.program, client_env(server, "ours"), display, log)
    print(f"  load: {uptime()}")
    time.sleep(1.0)
    pressed = []
    for _ in range(args.presses):
        pressed.append(program.press(0.1))
        time.sleep(1.1)
    after_silence = []
    for _ in range(args.silent_presses):
        time.sleep(10.0)
        after_silence.append(program.press(0.1))
    time.sleep(1.0)
    delays, silent_delays = onsets(recorder, pressed), onsets(recorder, after_silence)
    loose = onsets(recorder, pressed + after_silence, threshold=0.01)
    recorder.stop(os.path.join(args.artifacts, "click-varnolet.wav"))
    end(program.process)
    end(keeper)

    keeper = start(["parec", "--latency-msec=5", "-d", "old.monitor", "--raw"], env=server.env())
    recorder = Recorder("old", server.env(), latency_ms=1)
    recorder.wait_running()
    reference = Reference(args.reference, client_env(server, "old"), args.presses * 1.2 + 2,
                          notes=(1.2, 0.1))
    reference.finish(args.presses * 1.2 + 30)
    time.sleep(0.5)
    reference_delays = onsets(recorder, reference.note_ons)
    recorder.stop(os.path.join(args.artifacts, "click-reference.wav"))
    end(keeper)
    server.stop()
    print(f"  load: {uptime()}")
    print(f"  program, X button event to onset (10 % of peak): {summary(delays)}   goal median <= 5, worst <= 10 ms")
    print(f"  program, first press after 10 s of silence:      {summary(silent_delays)}")
    print(f"  program, all presses, onset at 1 % of peak:       {summary(loose)}")
    print(f"  reference, note-on to onset (FluidSynth pulseaudio driver, period 64, no X and no window): "
          f"{summary(reference_delays)}")


def load_figures(args, session, display):
    print(f"\n== Underruns: {args.load_seconds:.0f} s of presses while stress-ng keeps "
          f"{os.cpu_count()} cores busy ==", flush=True)
    sinks = ("ours", "library", "old")
    server = Pulse(session, "load", sinks=sinks)
    server.start()
    recorders = {sink: Recorder(sink, server.env()) for sink in sinks}
    for recorder in recorders.values():
        recorder.wait_running()
    log = open(os.path.join(args.artifacts, "load-varnolet.log"), "wb")
    program = Program(args.program, client_env(server, "ours"), display, log, accessible=True)
    value_label = find_value_label(program.process.pid)
    times = ButtonTimes(display.name)
    time.sleep(1.0)
    stress = start(["stress-ng", "--cpu", str(os.cpu_count()), "--timeout", f"{args.load_seconds + 15:.0f}s"])
    time.sleep(2.0)
    print(f"  load after 2 s of stress: {uptime()}")
    print(f"  program's threads: {thread_policies(program.process.pid)}")
    print(f"  server's threads: {thread_policies(server.process.pid)}")
    interval, hold = 0.8, 0.3
    reference = Reference(args.reference, client_env(server, "old"), args.load_seconds, notes=(interval, hold))
    player = None
    if os.access(args.player, os.X_OK):
        player = NotePlayer([args.player], client_env(server, "library"), args.load_seconds, notes=(interval, hold))
    if player:
        time.sleep(1.0)
        print(f"  output player's threads: {thread_policies(player.process.pid)}")
    pressed, values = [], []
    finish = time.monotonic() + args.load_seconds
    while time.monotonic() + interval < finish:
        pressed.append(program.press(hold))
        time.sleep(interval - hold)
        values.append(read_value(value_label))
    reference.finish(60)
    if player:
        player.finish(60)
    print(f"  load at the end: {uptime()}")
    end(stress)
    time.sleep(1.0)
    found = {"ours": gaps_inside_notes(recorders["ours"], pressed, hold),
             "old": gaps_inside_notes(recorders["old"], reference.note_ons, hold)}
    if player:
        found["library"] = gaps_inside_notes(recorders["library"], player.note_ons, hold)
    for sink, recorder in recorders.items():
        recorder.stop(os.path.join(args.artifacts, f"load-{sink}.wav"))
    end(program.process)
    log.close()
    server.stop()
    labels = {"ours": "program (X presses)", "library": "output player (the device, in-process)",
              "old": "reference (FluidSynth pulseaudio driver, period 64)"}
    for sink, (notes, gaps) in found.items():
        longest = f", longest {max(gaps):.1f} ms" if gaps else ""
        print(f"  {labels[sink]}: {len(gaps)} run(s) of exact zeros inside {notes} notes{longest}   goal 0")
    times.stop()
    print("  program's verdicts against the X server's times of the button events: "
          + verdict_errors(values, times.holds()) + "   goal worst <= 1 ms")
    counters = [line for line in (player.lines if player else []) if line.startswith("counters")]
    print("  output player's own counters: " + (counters[-1] if counters else
          "none (no output player, or it printed no counters)"))


def restart_figures(args, session, display):
    print("\n== Server restart to sound ==", flush=True)
    # The program plays into a pipe sink, which is recorded from the moment a server
    # starts; the reference plays on a null sink of the same server.
    server = Pulse(session, "restart", sinks=("old",), pipe_sink="ours")
    recorder = FifoRecorder(server.pipe)
    server.start()
    with open(os.path.join(args.artifacts, "restart-varnolet.log"), "wb") as log:
        program = Program(args.program, client_env(server, "ours"), display, log)
    reference = Reference(args.reference, client_env(server, "old"), 120, notes=(0.25, 0.1))
    time.sleep(1.0)
    before_press = program.press(0.05)
    time.sleep(1.0)
    before = onsets(recorder, [before_press], look=0.2, before=0.06)
    print(f"  load: {uptime()}")
    server.kill()
    time.sleep(1.0)
    started = time.monotonic()
    ready = server.start()
    back = []

    def watch():
        found = wait_for(lambda: len(server.streams()) >= 1, 10, 0.01)
        back.append(time.monotonic() - ready if found else None)
    watcher = threading.Thread(target=watch, daemon=True)
    watcher.start()
    old_recorder = Recorder("old", server.env())
    pressed = []
    while time.monotonic() < ready + 10.0:
        pressed.append(program.press(0.05))
        time.sleep(0.05)
        if len(pressed) >= 3 and any(d is not None for d in onsets(recorder, pressed[-3:-1], look=0.15, before=0.06)):
            break
    watcher.join()
    time.sleep(max(1.0, ready + 3.5 - time.monotonic()))  # the reference has had 3 s to come back
    delays = onsets(recorder, pressed, look=0.15, before=0.06)
    first = next(((at, d) for at, d in zip(pressed, delays) if d is not None), None)
    since = [at for at in reference.note_ons if ready + 0.5 < at < ready + 3.0]
    old_delays = onsets(old_recorder, since, look=0.2)
    old_recorder.stop()
    recorder.stop(os.path.join(args.artifacts, "restart-varnolet.wav"))
    end(program.process)
    end(reference.process)
    server.stop()
    print(f"  server answered {(ready - started) * 1000:.0f} ms after it was started; "
          f"a press before the kill sounded "
          + (f"{before[0] * 1000:.0f} ms after its button event" if before[0] is not None else "not at all"))
    print(f"  program: its stream back on the server "
          f"{'%.0f ms' % (back[0] * 1000) if back and back[0] is not None else 'never (10 s)'} after the "
          f"server answered")
    if first:
        index = pressed.index(first[0])
        print(f"  program: first press that sounds {(first[0] + first[1] - ready) * 1000:.0f} ms after the server "
              f"answered (press {index + 1}, one every 100 ms from {(pressed[0] - ready) * 1000:.0f} ms; "
              f"onset {first[1] * 1000:.0f} ms after its button event, to within the 46 ms the pipe sink writes ahead)")
    else:
        print(f"  program: no press sounded in the 10 s after the server answered ({len(pressed)} presses)")
    heard = sum(d is not None for d in old_delays)
    print(f"  reference (old driver): {heard} of the {len(since)} notes it played from 0.5 to 3 s after the "
          f"server answered sounded")


HOLDS = (0.0625, 0.125, 0.25, 0.5, 1.0, 2.0)


def hold_series(program, repeats, gap=0.4):
    """Every hold length repeats times, shuffled, one at a time."""
    order = [hold for hold in HOLDS for _ in range(repeats)]
    np.random.default_rng(16).shuffle(order)
    held = []
    for hold in order:
        held.append((hold, *program.hold(hold)))
        time.sleep(gap)
    return held


def print_heard(label, recorder, held):
    notes = heard_notes(recorder, [(down, up) for _, down, up in held])
    by_hold = {}
    for (hold, down, up), note in zip(held, notes):
        if note:
            by_hold.setdefault(hold, []).append(note[2] - (up - down))
    heard = [note for note in notes if note]
    print(f"  {label}:")
    print(f"    press -> onset {spread([n[0] for n in heard])};   release -> end heard {spread([n[1] for n in heard])}"
          f"   goal median <= 3, worst <= 8 ms")
    for hold in HOLDS:
        print(f"    heard - held, hold {hold * 1000:6.1f} ms: {spread(by_hold.get(hold, []))}")
    every = [value for values in by_hold.values() for value in values]
    print(f"    heard - held, all holds: {spread(every)}   goal |median| <= 2, worst <= 5 ms"
          + (f"   ({len(notes) - len(heard)} silent)" if len(heard) < len(notes) else ""))


def reference_heard(args, server, sink, font, recorder, repeats, gap=0.4):
    """The old driver holding the same lengths, from the note-on times it prints."""
    held = []
    for hold in HOLDS:
        reference = Reference(args.reference, client_env(server, sink), repeats * (hold + gap) + 0.6,
                              notes=(hold + gap, hold), font=font, key=fonts.ROOT_KEY)
        reference.finish(repeats * (hold + gap) + 30)
        held += [(hold, at, at + hold) for at in reference.note_ons]
    time.sleep(0.3)
    print_heard("reference (FluidSynth pulseaudio driver, period 64; its own clock, no X and no window)",
                recorder, held)


def heard_series(args, server, program, label):
    """Holds on a fresh program, then two stalls while a note sounds and a quiet spell, and
    the same holds again: what is needed to print them (print_stalled_heard)."""
    print(f"  {label}, load: {uptime()}", flush=True)
    fresh = hold_series(program, args.repeats)
    # Two stalls while a note sounds: the server runs dry twice.
    program.pointer.button(True)
    for _ in range(2):
        time.sleep(0.3)
        program.stall(0.15)
    time.sleep(0.3)
    grown = server.buffer_latency()
    program.pointer.button(False)
    time.sleep(1.0)
    time.sleep(args.quiet_seconds)
    print(f"  {label}, load: {uptime()}", flush=True)
    after = hold_series(program, args.repeats)
    program.pointer.button(True)
    time.sleep(0.3)
    quiet_latency = server.buffer_latency()
    program.pointer.button(False)
    time.sleep(0.5)
    return fresh, after, grown, quiet_latency


def print_series(args, label, recorder, series):
    fresh, after, grown, quiet_latency = series
    print_heard(f"{label}, fresh (X button events)", recorder, fresh)
    print_heard(f"{label}, after two stalls of 150 ms and {args.quiet_seconds:.0f} s of quiet", recorder, after)
    if PATH_LABELS["native"] in label:
        return  # no buffer of its own to report: it renders in the cycle the graph plays
    print(f"  {label}'s stream, sounding, right after the stalls: {grown}; during the last hold after the "
          f"quiet spell: {quiet_latency}")


def heard_recorder(server, sink, through_pulse=False):
    """A recorder asking for 1 ms: it keeps the null sink mixing at most that far ahead,
    as in the click figures; the heard length does not depend on it. On PipeWire it is
    pw-record on PipeWire's own protocol, whose 1 ms the graph gives it: it is what the
    idle graph then runs at, and so what the first press after a quiet spell waits for.
    Through the PulseAudio service (through_pulse) the graph gives it 256 frames at the
    least."""
    if isinstance(server, audio.PipeWire) and not through_pulse:
        return audio.PipeWireRecorder(sink, server._server_env(), latency_ms=1)
    return Recorder(sink, server.env(), latency_ms=1)


def cold_presses(args, session, server, display, font, presses=5, quiet=3.0):
    """Presses each after the stream has left the graph, the sink recorded through the
    PulseAudio service instead: the graph idles at 256 frames meanwhile (5.3 ms), as on a
    desktop whose quickest client is a PulseAudio one."""
    recorder = heard_recorder(server, "ours", through_pulse=True)
    recorder.wait_running()
    with open(os.path.join(args.artifacts, "heard-pipewire-cold-varnolet.log"), "wb") as log:
        program = Program(args.program, pipewire_program_env(session, server, "ours", "native"), display, log,
                          font=font)
    held = []
    for _ in range(presses):
        time.sleep(quiet)  # the last note's tail and the 2 s the stream stays after it
        hold = HOLDS[2]
        held.append((hold, *program.hold(hold)))
    time.sleep(0.5)
    end(program.process)
    print_heard(f"program through {PATH_LABELS['native']}, each press {quiet:g} s after the last note "
                f"(out of the graph), the graph idling at 256 frames", recorder, held)
    recorder.stop(os.path.join(args.artifacts, "heard-pipewire-cold.wav"))


def heard_figures(args, session, display):
    font = fonts.write(session.path("steady.sf2"))
    for kind, Server in (("PulseAudio", Pulse), ("PipeWire", PipeWire)):
        paths = PIPEWIRE_PATHS if kind == "PipeWire" else (None,)
        print(f"\n== Heard length on {kind}: holds of {', '.join(f'{h * 1000:g}' for h in HOLDS)} ms, "
              f"{args.repeats} each, steady-tone soundfont"
              + (f"; the program through {' and through '.join(PATH_LABELS[p] for p in paths)}" if paths[0] else "")
              + " ==", flush=True)
        server = Server(session, "heard-" + kind.lower(), sinks=("ours", "old"))
        server.start()
        recorders = {sink: heard_recorder(server, sink) for sink in ("ours", "old")}
        for recorder in recorders.values():
            recorder.wait_running()
        for path in paths:
            label = f"program through {PATH_LABELS[path]}" if path else "program"
            env = pipewire_program_env(session, server, "ours", path) if path else client_env(server, "ours")
            name = f"heard-{kind.lower()}{'-' + path if path else ''}-varnolet.log"
            with open(os.path.join(args.artifacts, name), "wb") as log:
                program = Program(args.program, env, display, log, font=font)
            time.sleep(1.0)
            if path:
                taken = program_path(server, program.process.pid)
                print(f"  {label}: its stream came by {PATH_LABELS.get(taken, taken)}"
                      + ("" if taken == path else "   NOT THE PATH ASKED FOR"), flush=True)
            series = heard_series(args, server, program, label)
            end(program.process)
            print_series(args, label, recorders["ours"], series)
            time.sleep(0.5)
        reference_heard(args, server, "old", font, recorders["old"], args.repeats)
        for sink, recorder in recorders.items():
            recorder.stop(os.path.join(args.artifacts, f"heard-{kind.lower()}-{sink}.wav"))
        if kind == "PipeWire":
            cold_presses(args, session, server, display, font)
        server.stop()


def rapid_figures(args, session, display):
    print(f"\n== {args.rapid_holds} rapid holds (30-90 ms, gaps of 10-120 ms), steady-tone soundfont ==", flush=True)
    font = fonts.write(session.path("steady-rapid.sf2"))
    server = Pulse(session, "rapid", sinks=("ours",))
    server.start()
    keeper = start(["parec", "--latency-msec=5", "-d", "ours.monitor", "--raw"], env=server.env())
    recorder = Recorder("ours", server.env(), latency_ms=1)
    recorder.wait_running()
    with open(os.path.join(args.artifacts, "rapid-varnolet.log"), "wb") as log:
        program = Program(args.program, client_env(server, "ours"), display, log, font=font)
    time.sleep(1.0)
    print(f"  load: {uptime()}")
    rng = np.random.default_rng(1000)
    holds = []
    for _ in range(args.rapid_holds):
        holds.append(program.hold(rng.uniform(0.03, 0.09)))
        time.sleep(rng.uniform(0.01, 0.12))
    time.sleep(1.0)
    print(f"  load: {uptime()}")
    notes = heard_notes(recorder, holds, before=0.0)  # the last note may end just before
    recorder.stop(os.path.join(args.artifacts, "rapid-varnolet.wav"))
    end(program.process)
    end(keeper)
    server.stop()
    delays = [note[0] for note in notes if note]
    median = float(np.median(delays)) if delays else 0.0
    late = [d for d in delays if d > median + 0.010]
    print(f"  press -> onset: {summary(delays)}")
    print(f"  presses heard late (onset more than 10 ms after the median): {len(late)} of {len(holds)}"
          + (f", latest {max(late) * 1000:.1f} ms" if late else "") + "   goal 0")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", required=True)
    parser.add_argument("--reference", required=True, help="varnolet_reference_driver")
    parser.add_argument("--player", default="", help="varnolet_output_player (for the output's counters)")
    parser.add_argument("--artifacts", required=True)
    parser.add_argument("--only", default="idle,click,load,restart,heard,rapid",
                        help="comma-separated figures to measure (idle, click, load, restart, heard, rapid)")
    parser.add_argument("--idle-seconds", type=float, default=30.0)
    parser.add_argument("--load-seconds", type=float, default=120.0)
    parser.add_argument("--presses", type=int, default=20)
    parser.add_argument("--silent-presses", type=int, default=3)
    parser.add_argument("--repeats", type=int, default=5, help="holds of each length in the heard figures")
    parser.add_argument("--quiet-seconds", type=float, default=15.0)
    parser.add_argument("--rapid-holds", type=int, default=1000)
    args = parser.parse_args()
    chosen = [name for name in args.only.split(",") if name]
    figures = {"idle": idle_figures, "click": click_figures, "load": load_figures, "restart": restart_figures,
               "heard": heard_figures, "rapid": rapid_figures}
    unknown = [name for name in chosen if name not in figures]
    if unknown:
        parser.error(f"unknown figure(s): {', '.join(unknown)}")
    try:
        require_tools("test", "pulseaudio", "pactl", "parec", "Xvfb", "stress-ng")
    except Missing as error:
        parser.error(str(error))
    os.makedirs(args.artifacts, exist_ok=True)

    with Session("bench") as session:
        screen = displays.Xvfb(session)
        pointer = displays.Pointer(screen.name)
        for name in chosen:
            try:
                figures[name](args, session, pointer)
            except Exception as error:  # one figure missing does not lose the others
                print(f"  {name}: could not be measured: {error}", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
