"""The real program against real audio servers that come, go, stall or speak JACK.

Each scenario has a display, a session bus and a runtime directory of its own, and
starts its audio servers itself, so that it can kill and restart them. Needs Debian's
/usr/bin/python3 (gi, pyatspi, numpy) and scripts/install-deps.sh test.

Scenarios:
  heard           holds of a steady tone, each after the stream has stopped: heard as long
                  as held, and as soon as the first press.
  restart         PulseAudio is killed and started again; a press one second later sounds.
  silent-server   a socket that accepts and never answers: the open-failure box within 3 s.
  jack            no PulseAudio server, a JACK server on its dummy backend: a press sounds
                  out of the program's JACK ports.
  pipewire-heard  PipeWire and WirePlumber only, no PulseAudio service: the program plays
                  through PipeWire's own protocol, the holds of heard, then idle costs
                  nothing of the program and next to nothing of the daemon.
  pipewire-pulse-heard  the same holds through PipeWire's PulseAudio service, PipeWire's
                  own protocol hidden from the program.
  pipewire-restart  the PipeWire daemon is killed and started again; a press one second
                  later sounds, and nothing from before it.
"""

import argparse
import os
import sys
import time
import wave

import numpy as np
import pyatspi

import quorvane
from quorvane import ACCESSIBLE, OPEN_FAILURE_TEXT

from live import audio, checks, display, fonts, sound
from live.atspi import application, centre, extents, find, fresh
from live.audio import RATE
from live.display import visible_windows
from live.process import (context_switches, cpu_seconds, end, exit_status, require_tools, run, start,
                          cpu_waits, longest_wait, wait_for)
from live.program import Program, desktop_env
from live.session import Session

A3 = {"pitch": "A3", "position": 9, "seconds": 0.55}
SHORT = {"pitch": "A3", "position": 9, "seconds": 0.30}  # another verdict than A3's hold

args = None


class Window:
    """The program with its window found on the display and the accessibility bus."""

    def __init__(self, test, log_name, env=None, font=None):
        self.test = test
        log = os.path.join(args.artifacts, log_name)
        self.program = Program([args.program], log, env=desktop_env(env), font=font,
                               stderr=log.replace(".log", ".stderr"))
        test.addCleanup(self.program.stop)
        self.process, self.started = self.program.process, self.program.started
        self.controls = {}

    def find(self):
        _, _, frame = quorvane.find_window(self.test, self.program)
        for control in ("Command1", "Combo1"):
            self.controls[control] = find(frame, *ACCESSIBLE[control])
            self.test.require(f"{control} found", self.controls[control] is not None)
        self.controls["Label2"] = quorvane.value_label(frame)
        self.test.require("Label2 found", self.controls["Label2"] is not None)
        return self

    def pick(self, hold):
        quorvane.pick_pitch(self.test, self.controls["Combo1"], hold["pitch"])

    def hold(self, hold):
        pressed_at, _ = quorvane.hold_button(extents(self.controls["Command1"]), hold["seconds"])
        return pressed_at

    def label(self):
        return fresh(self.controls["Label2"]).name

    def stderr(self):
        return self.program.stderr()


class AudioServers(checks.LiveTest):
    def setUp(self):
        super().setUp()
        require_tools("test", "xdotool", "pactl", "parec")
        self.session = Session("e2e", hang_limit=150).__enter__()
        self.addCleanup(self.session.__exit__)
        self.screen = display.Xvfb(self.session, log_dir=args.artifacts)
        print(f"e2e {self.scenario()}: display {self.screen.name}, artifacts {args.artifacts}")

    def scenario(self):
        return self.id().rsplit(".", 1)[-1][len("test_"):].replace("_", "-")

    def recorded_program(self, log_name, recording, font=None):
        """A PulseAudio server of the scenario's own, a recorder on its sink and the program
        playing there with its window found; on the way out what was recorded last is kept
        as recording."""
        self.server = audio.PulseAudio(self.session, log_dir=args.artifacts)
        self.server.start()
        self.server.export()
        self.recorder = audio.PulseRecorder("nullsink")
        self.addCleanup(lambda: self.recorder.stop(os.path.join(args.artifacts, recording)))
        self.require("recorder runs", bool(self.recorder.wait_running(5)))
        return Window(self, log_name, font=font).find()

    def pipewire_program(self, log_name, recording, pulse=False, font=None, base_seconds=0):
        """PipeWire of the scenario's own (with its PulseAudio service when pulse), a
        recorder on its null sink, and the program playing there with its window found:
        through PipeWire's own protocol with no PulseAudio-protocol server to fall back on,
        or with pulse through the PulseAudio service, PipeWire's own protocol hidden.
        With base_seconds, the daemon's cost over that long with no client at all,
        before the recorder and the program start, is kept as self.base."""
        require_tools("test", "pw-record", "pw-cli")
        self.server = audio.PipeWire(self.session, pulse=pulse, log_dir=args.artifacts)
        self.server.start()
        # No JACK server to fall back on either, under a name nobody else uses.
        env = dict(os.environ, JACK_DEFAULT_SERVER=f"varnolet-e2e-none-{os.getpid()}", JACK_NO_START_SERVER="1")
        if pulse:
            env = self.server.env(env, PIPEWIRE_REMOTE=self.session.path("no-such-pipewire"))
        else:
            env.update(audio.no_pulse_server(self.session), **self.server.variables)
        if base_seconds:
            time.sleep(1.0)
            self.base = self.idle_costs({"daemon": self.server.process.pid}, base_seconds)
        self.recorder = self.pipewire_recorder()
        self.addCleanup(lambda: self.recorder.stop(os.path.join(args.artifacts, recording)))
        return Window(self, log_name, env=env, font=font).find()

    def pipewire_recorder(self):
        # 5 ms, as a desktop's meters ask: it pulls the graph's quantum down to about that.
        recorder = audio.PipeWireRecorder("nullsink", self.server._server_env(), latency_ms=5)
        self.require("recorder runs", bool(recorder.wait_running(5)))
        return recorder

    def check_native_stream(self, program, native):
        """Whether the program's stream is its own client of PipeWire's native protocol, or
        the PulseAudio service's (a client of the service's own process), as the scenario
        wants; and that it has a stream."""
        def ours():
            clients = [c for c in self.server.objects("Client") if c.get("application.name") == "Varnolet"]
            streams = [n for n in self.server.objects("Node") if n.get("media.class") == "Stream/Output/Audio"]
            return (clients, streams) if clients and streams else None
        clients, streams = wait_for("the program's stream", ours, 5) or ([], [])
        pids = [c.get("pipewire.sec.pid") for c in clients]
        detail = (f"clients named Varnolet from pid {', '.join(pids) or 'none'} (the program is {program.process.pid}); "
                  f"{len(streams)} output stream(s)")
        if native:
            self.check("the program plays through PipeWire's own protocol", str(program.process.pid) in pids, detail)
        else:
            self.check("the program plays through PipeWire's PulseAudio service",
                       bool(pids) and str(program.process.pid) not in pids, detail)

    def check_sounds(self, label, pressed_at, hold, waited=0.0):
        heard = quorvane.analyse_hold(self, self.recorder, label, pressed_at, hold["seconds"], 60 + hold["position"],
                                      waited)
        self.check(f"{label}: sounds", heard is not None)
        return heard

    def test_restart(self):
        program = self.recorded_program("varnolet-restart.log", "restart-after.wav")
        self.check_restart(program, lambda: audio.PulseRecorder("nullsink"))

    def test_pipewire_restart(self):
        program = self.pipewire_program("varnolet-pipewire-restart.log", "pipewire-restart-after.wav")
        self.check_native_stream(program, native=True)
        self.check_restart(program, self.pipewire_recorder)
        self.check_native_stream(program, native=True)

    def check_restart(self, program, recorder):
        """The scenario's server killed while a note sounds and started again: the program
        waits without spinning, and once it is back a press sounds and nothing before it.
        recorder() records the server's sink anew."""
        server = self.server
        program.pick(A3)
        self.check_sounds("before the restart", program.hold(A3), A3)
        self.recorder.stop(os.path.join(args.artifacts, "restart-before.wav"))

        # Killed while a note sounds, and released while it is gone: when the server is
        # back, nothing of that note may play, neither its tail nor its reverb.
        x, y = centre(extents(program.controls["Command1"]))
        run(["xdotool", "mousemove", str(x), str(y), "mousedown", "1"])
        time.sleep(0.3)
        server.kill()
        killed_at = time.monotonic()
        run(["xdotool", "mouseup", "1"])
        before = program.label()
        program.hold(SHORT)
        label = quorvane.changed_label(program.controls["Label2"], before)
        self.check("server gone: a press is still judged", label is not None,
                   f"label {program.label()!r}, before {before!r}")
        # While no server answers, the program retries now and then; it does not spin.
        spent = cpu_seconds(program.process.pid)
        time.sleep(2.0)
        share = (cpu_seconds(program.process.pid) - spent) / 2.0
        self.check("server gone: no busy loop", share < 0.2, f"{share * 100:.1f} % of a core over 2 s")
        self.check("server gone: program still runs", program.process.poll() is None,
                   f"exit status {program.process.poll()}")

        back_at = server.start()
        self.recorder = recorder()
        self.require("recorder runs after the restart", bool(self.recorder.wait_running(5)))
        time.sleep(max(0.0, back_at + 1.0 - time.monotonic()))
        print(f"  server back {back_at - killed_at:.2f} s after it was killed; pressing 1 s later", flush=True)
        # The program's ordinary threads and the display's kept from a CPU during the hold:
        # a busy machine's share of any lateness, which widens the bounds of time.
        pids = [program.process.pid, self.screen.process.pid]
        before_hold = cpu_waits(pids)
        pressed_at = program.hold(A3)
        waited = longest_wait(before_hold, cpu_waits(pids))
        # What was pressed while the server was gone is over: nothing of it may sound later,
        # not even the few frames of a block the synthesizer had made before (a click at
        # the start of the new recording). A new recorder on an idle null sink records
        # exact zeros from its first read on, so every sample before the press counts, and
        # one loud sample fails as a long quiet tail does.
        x, start_time = self.recorder.samples()
        waiting = x[:max(int((pressed_at - 0.01 - start_time) * RATE), 0)]
        level = sound.level(waiting)
        peak = sound.db(np.max(np.abs(waiting))) if len(waiting) else -240.0
        sounding = np.flatnonzero(np.abs(waiting) >= 10 ** (-70 / 20))
        where = (f"; {len(sounding)} sample(s) at -70 dBFS or more, the first {sounding[0]} into the recording"
                 if len(sounding) else "")
        self.check("server back: silent until the next press", len(waiting) > RATE // 5 and peak < -70,
                   f"peak {peak:.1f} dBFS, {level:.1f} dBFS over the {len(waiting) / RATE:.2f} s recorded "
                   f"before it{where}")
        self.check_sounds("1 s after the restart", pressed_at, A3, waited)
        self.check("stderr is empty after a restart", program.stderr() == "", repr(program.stderr()))

    def test_silent_server(self):
        server = audio.SilentServer(self.session)
        self.addCleanup(server.stop)
        # No JACK server either, under a name nobody else uses.
        program = Window(self, "varnolet-silent.log",
                         server.env(JACK_DEFAULT_SERVER=f"varnolet-e2e-none-{os.getpid()}"))
        boxes = wait_for("the message box window", lambda: visible_windows("Varnolet"), 10, 0.02)
        shown = time.monotonic() - program.started
        self.require("silent server: a message box appears", bool(boxes), f"exit status {program.process.poll()}")
        self.check("silent server: the box appears within 3 s of start", shown <= 3.0, f"{shown:.2f} s after start")
        self.check("silent server: the server was asked", len(server.accepted) > 0,
                   f"{len(server.accepted)} connection(s) accepted")
        app = wait_for("the program on the accessibility bus", lambda: application(program.process.pid), 10)
        self.require("silent server: program is on the accessibility bus", app is not None)
        message = wait_for("the message text", lambda: find(app, name=OPEN_FAILURE_TEXT), 5)
        self.check("silent server: the box says the device cannot be opened", message is not None)
        self.check("silent server: no Quorvane window", not visible_windows("Quorvane"))
        causes = [line for line in program.stderr().splitlines() if line.strip()]
        self.check("silent server: stderr says why", len(causes) >= 1, repr(program.stderr()))
        for line in causes:
            print(f"  stderr: {line}")
        ok = find(app, pyatspi.ROLE_PUSH_BUTTON, "OK")
        self.require("silent server: the box has an OK button", ok is not None)
        run(["xdotool", "mousemove", *map(str, centre(extents(ok))), "click", "1"])
        status = exit_status(program.process)
        self.check("silent server: program ends with a nonzero status after OK",
                   status is not None and status != 0, f"status {status}")

    def test_jack(self):
        require_tools("test", "jack_rec")
        jack = audio.Jack(self.session, log_dir=args.artifacts)
        jack.start()
        jack.export()
        # No PulseAudio-protocol server: the socket does not exist and nothing autospawns one.
        os.environ.update(audio.no_pulse_server(self.session))
        program = Window(self, "varnolet-jack.log").find()
        ports = wait_for("the program's JACK ports", jack.output_ports, 5)
        self.require("the program plays through JACK", bool(ports), "no output port besides the server's")
        print(f"  program's JACK ports: {', '.join(ports)}")
        # On a JACK desktop, ports nobody connected are heard by nobody.
        playback = {port: jack.connections(port) for port in ports}
        self.check("the program's JACK ports play to the system's playback ports",
                   all(any(peer.startswith("system:playback") for peer in peers) for peers in playback.values()),
                   "; ".join(f"{port} -> {', '.join(peers) or 'nothing'}" for port, peers in playback.items()))
        program.pick(A3)

        # jack_rec connects itself to the ports and writes what flows out of them.
        path = os.path.join(args.artifacts, "jack-recording.wav")
        length = 4.0
        # A ring buffer of 4 s, so that a busy disk thread never drops what it was given.
        recording = start(["jack_rec", "-f", path, "-d", str(length), "-b", "16", "-B", str(4 * RATE), *ports[:1]],
                          log=os.path.join(args.artifacts, "jack_rec.log"), stdout=os.devnull)
        recording_started = time.monotonic()
        time.sleep(1.0)
        pressed_at = program.hold(A3) - recording_started
        recording.wait(timeout=length + 10)
        end(recording)
        with wave.open(path) as source:
            x = np.frombuffer(source.readframes(source.getnframes()), "<i2").astype(np.float64) / 32768
        self.check_jack_recording(x, pressed_at, A3)
        self.check("stderr is empty when JACK plays", program.stderr() == "", repr(program.stderr()))

    def check_jack_recording(self, x, pressed_at, hold):
        """What a JACK port played: the key, about as long as the hold, silence around it.

        The recording starts when jack_rec has connected, a few periods after it was started,
        so times in it are known to within those periods only.
        """
        label = "through JACK"
        peak = float(np.max(np.abs(x))) if len(x) else 0.0
        if not self.check(f"{label}: something sounded", peak > 1e-3, f"peak {sound.db(peak):.1f} dBFS"):
            return
        onset = int(np.argmax(np.abs(x) > 0.1 * peak))
        self.check(f"{label}: silent before the press", onset > 0.5 * RATE and
                   np.max(np.abs(x[:onset - int(0.005 * RATE)])) < 1e-3 * peak,
                   f"onset {onset / RATE:.2f} s into the recording, press at {pressed_at:.2f} s")
        self.check(f"{label}: sound starts about with the press", abs(onset / RATE - pressed_at) < 0.2,
                   f"onset at {onset / RATE:.3f} s, press at {pressed_at:.3f} s")
        starts, levels = sound.envelope(x[onset:])
        times = starts / RATE
        sounding = sound.release_start(times, levels)
        if not self.check(f"{label}: the note is released", sounding is not None):
            return
        self.check(f"{label}: sounds about as long as the hold", abs(sounding - hold["seconds"]) <= 0.04,
                   f"sounded {sounding * 1000:.1f} ms for a hold of {hold['seconds'] * 1000:.0f} ms")
        steady = x[onset + int(0.03 * RATE):onset + int((sounding - 0.01) * RATE)]
        gaps = sound.dropouts(steady)
        frequency = sound.strongest_frequency(sound.longest_clean_stretch(steady))
        expected = sound.key_frequency(60 + hold["position"])
        cents = 1200.0 * np.log2(frequency / expected)
        self.check(f"{label}: pitch is {hold['pitch']}", abs(cents) <= 20.0,
                   f"strongest {frequency:.2f} Hz, expected {expected:.2f} Hz ({cents:+.1f} cents), "
                   f"{len(gaps)} dropout(s)")
        after = x[onset + int((sounding + 1.0) * RATE):]
        self.check(f"{label}: silence afterwards", len(after) > RATE // 10 and
                   np.max(np.abs(after)) < 1e-3 * peak, f"{len(after) / RATE:.2f} s checked")

    def test_heard(self):
        """Holds of a steady tone, each after the stream has stopped: each press sounds as soon
        as the first did, and each note is heard as long as it was held, within a bound taken
        from the first press of the same run (how late this machine is right now)."""
        font = fonts.write(self.session.path("steady.sf2"))
        program = self.recorded_program("varnolet-heard.log", "heard.wav", font=font)
        self.check_heard(program)

    def check_heard(self, program):
        box = extents(program.controls["Command1"])
        # The program's ordinary threads (the window's, the audio loop's) and the display's:
        # a hold during which one of them was kept waiting for a CPU measures this
        # machine's load, not the program.
        pids = [program.process.pid, self.screen.process.pid]

        def held(seconds):
            before = cpu_waits(pids)
            pressed_at, _ = quorvane.hold_button(box, seconds)
            time.sleep(0.7)  # the stream stops after the note
            return seconds, pressed_at, longest_wait(before, cpu_waits(pids))

        holds = [held(seconds) for seconds in (0.25, 0.1, 0.5, 1.0, 0.0625)]
        found = {}
        for turn in range(4):
            x, reads = self.recorder.recorded()
            level = sound.tone_level(x, fonts.PERIOD)
            again = []
            for seconds, pressed_at, waited in holds:
                # The press placed by the reads around it, not by one anchor for the whole
                # recording (the sink's clock and this machine's drift apart over a run); and
                # looked for from a little before it, so that the note's length is read from
                # the samples alone.
                first = sound.index_at(reads, pressed_at)
                span = sound.heard_span(level, first - int(0.1 * RATE), first + int((seconds + 0.4) * RATE),
                                        fonts.PERIOD)
                # A hole in the recording is this machine's scheduling, not the program's
                # sound, and so is a program or display kept from a CPU: such a
                # hold tells little, and is held again (three times at most); what the
                # last one waited widens its bound.
                lost = sound.lost_between(reads, span[0], span[1]) if span is not None else 0.0
                if (lost > 0.003 or waited > 0.003) and turn < 3:
                    print(f"  the {seconds * 1000:g} ms hold: the recording lost {lost * 1000:.1f} ms, the "
                          f"program or the display waited {waited * 1000:.1f} ms for a CPU: held again",
                          flush=True)
                    again.append(seconds)
                    continue
                print(f"  the {seconds * 1000:g} ms hold: the program or the display waited {waited * 1000:.2f} ms "
                      f"for a CPU", flush=True)
                found[seconds] = (pressed_at, span, lost, reads, waited)
            if not again:
                break
            holds = [held(seconds) for seconds in again]
        heard = []
        for seconds in (0.25, 0.1, 0.5, 1.0, 0.0625):
            pressed_at, span, lost, reads, waited = found[seconds]
            if not self.check(f"a hold of {seconds * 1000:g} ms sounds", span is not None):
                continue
            if lost > 0.003:
                print(f"  (the recording lost {lost * 1000:.1f} ms during the {seconds * 1000:g} ms hold)")
            heard.append((seconds, sound.played_at(reads, span[0]) - pressed_at, (span[1] - span[0]) / RATE, waited))
        self.require("every hold sounds", len(heard) == len(found))
        first_latency = heard[0][1]
        print(f"  first press: onset {first_latency * 1000:.1f} ms after the mouse-down command started")
        bound = 0.005 + abs(first_latency)
        for seconds, latency, length, waited in heard[1:]:
            self.check(f"a press after the stream stopped sounds as soon as the first ({seconds * 1000:g} ms hold)",
                       latency <= first_latency + 0.010 + waited,
                       f"onset {latency * 1000:.1f} ms after its command, the first {first_latency * 1000:.1f} ms")
        for seconds, _, length, waited in heard:
            self.check(f"a hold of {seconds * 1000:g} ms is heard as long as it was held",
                       abs(length - seconds) <= bound + waited,
                       f"heard {length * 1000:.1f} ms, bound {bound * 1000:.1f} ms + {waited * 1000:.1f} ms waited")

    def test_pipewire_heard(self):
        """PipeWire without its PulseAudio service, as some desktops run it: the program
        plays through PipeWire's own protocol, the holds are heard as in heard, and idle it
        costs nothing, nor its inactive stream the daemon more than 1 % of a core."""
        font = fonts.write(self.session.path("steady.sf2"))
        program = self.pipewire_program("varnolet-pipewire-heard.log", "pipewire-heard.wav", font=font,
                                        base_seconds=IDLE_SECONDS)
        base, daemon = self.base, self.server.process.pid
        self.check_native_stream(program, native=True)
        self.check_heard(program)
        # Idle is measured on a graph with nothing else in it, as the base was: the
        # recorder, which keeps the graph running, goes first. The program's inactive
        # stream must then neither run the graph nor wake anything; on a graph that runs
        # for a recorder the daemon's cost per cycle follows this machine's load by more
        # than the bound.
        self.recorder.stop(os.path.join(args.artifacts, "pipewire-heard.wav"))
        time.sleep(3.5)  # the last note's tail played out, and the 2 s the stream stays after: out of the graph
        idle = self.idle_costs({"program": program.process.pid, "daemon": daemon}, IDLE_SECONDS)
        self.check(f"idle {IDLE_SECONDS:g} s: the program uses 0.0 % of a core", idle["program"][0] < 0.0005,
                   f"{idle['program'][0] * 100:.2f} %, {idle['program'][1]:.1f} context switches/s")
        extra = idle["daemon"][0] - base["daemon"][0]
        self.check(f"idle {IDLE_SECONDS:g} s: the daemon's extra cost is at most 1 % of a core", extra <= 0.01,
                   f"{extra * 100:+.2f} % ({idle['daemon'][0] * 100:.2f} % beside {base['daemon'][0] * 100:.2f} % "
                   f"with no client; {idle['daemon'][1]:.0f} beside {base['daemon'][1]:.0f} switches/s)")
        self.check("stderr is empty on PipeWire", program.stderr() == "", repr(program.stderr()))

    def test_pipewire_pulse_heard(self):
        font = fonts.write(self.session.path("steady.sf2"))
        program = self.pipewire_program("varnolet-pipewire-pulse-heard.log", "pipewire-pulse-heard.wav",
                                        pulse=True, font=font)
        self.check_native_stream(program, native=False)
        self.check_heard(program)
        self.check("stderr is empty on PipeWire's PulseAudio service", program.stderr() == "",
                   repr(program.stderr()))

    def idle_costs(self, pids, seconds):
        """Each process's share of a core and context switches per second over seconds."""
        before = {name: (cpu_seconds(pid), context_switches(pid)) for name, pid in pids.items()}
        began = time.monotonic()
        time.sleep(seconds)
        elapsed = time.monotonic() - began
        return {name: ((cpu_seconds(pid) - before[name][0]) / elapsed,
                       (context_switches(pid) - before[name][1]) / elapsed) for name, pid in pids.items()}


IDLE_SECONDS = 10.0
SCENARIOS = ("heard", "restart", "silent-server", "jack", "pipewire-heard", "pipewire-pulse-heard",
             "pipewire-restart")


def main():
    global args
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("scenario", choices=SCENARIOS)
    parser.add_argument("--program", required=True)
    parser.add_argument("--artifacts", required=True)
    args = parser.parse_args()
    args.program = os.path.realpath(args.program)
    os.makedirs(args.artifacts, exist_ok=True)
    args.artifacts = os.path.realpath(args.artifacts)
    # Whatever the caller's session says, only the scenario's own servers are reached.
    for name in ("PULSE_SERVER", "PULSE_SINK", "JACK_DEFAULT_SERVER"):
        os.environ.pop(name, None)
    return checks.run([AudioServers("test_" + args.scenario.replace("-", "_"))])


if __name__ == "__main__":
    sys.exit(main())
