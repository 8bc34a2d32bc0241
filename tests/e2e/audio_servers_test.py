"""The real program against real audio servers that come, go, stall or speak JACK.

Run by run_audio_servers.sh, which provides the display, the session bus and a runtime
directory of the run's own; this script starts every audio server itself, so that it
can kill and restart them. Needs Debian's /usr/bin/python3 (gi, pyatspi, numpy).

Scenarios:
  restart         PulseAudio is killed and started again; a press one second later sounds.
  silent-server   a socket that accepts and never answers: the open-failure box within 3 s.
  jack            no PulseAudio server, a JACK server on its dummy backend: a press sounds
                  out of the program's JACK ports.
"""

import argparse
import os
import signal
import socket
import subprocess
import sys
import threading
import time
import traceback
import wave

import numpy as np
import pyatspi

import e2e_test as e2e
import steady_tone_font
from e2e_test import Checks, Fatal, wait_for
from recording import RATE, end

A3 = {"pitch": "A3", "position": 9, "seconds": 0.55}
SHORT = {"pitch": "A3", "position": 9, "seconds": 0.30}  # another verdict than A3's hold


def log_file(artifacts, name):
    return open(os.path.join(artifacts, name), "ab")


def cpu_seconds(pid):
    """User and system time of a process and all its threads so far."""
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


# ---------------------------------------------------------------- servers

class PulseServer:
    """A PulseAudio server with one null sink, at a fixed socket, so it can come back there."""

    def __init__(self, runtime, artifacts, sink="nullsink"):
        self.runtime, self.artifacts, self.sink = runtime, artifacts, sink
        self.socket = os.path.join(runtime, "pulse", "native")
        self.cookie = os.path.join(runtime, "pulse", "cookie")
        self.state = os.path.join(runtime, "pulse-state")
        os.makedirs(os.path.dirname(self.socket), exist_ok=True)
        os.makedirs(self.state, exist_ok=True)
        if not os.path.exists(self.cookie):
            with open(self.cookie, "wb") as out:
                out.write(os.urandom(256))
        client_config = os.path.join(runtime, "client.conf")
        with open(client_config, "w") as out:
            out.write("autospawn = no\n")
        # What every client of this run sees, the program included.
        os.environ.update(PULSE_SERVER="unix:" + self.socket, PULSE_COOKIE=self.cookie,
                          PULSE_STATE_PATH=self.state, PULSE_CONFIG_PATH=self.state,
                          PULSE_CLIENTCONFIG=client_config)
        self.process = None
        self.listener = None

    def start(self):
        self.process = subprocess.Popen(
            ["pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "-n", "--use-pid-file=no",
             "--log-target=stderr", "--realtime=no", "--high-priority=no",
             f"--load=module-null-sink sink_name={self.sink} rate={RATE}",
             f"--load=module-native-protocol-unix socket={self.socket} auth-cookie={self.cookie}"],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=log_file(self.artifacts, "pulseaudio.log"))
        answered = wait_for("PulseAudio to answer",
                            lambda: e2e.run(["pactl", "info"], timeout=2).returncode == 0, 10, 0.05)
        if not answered:
            raise Fatal("PulseAudio did not start")
        # A recorder that stays open keeps the null sink keeping time like a sound card.
        self.listener = subprocess.Popen(
            ["parec", "--latency-msec=5", "-d", f"{self.sink}.monitor", "--raw"],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return time.monotonic()

    def kill(self):
        """Dies as a crashed or updated server does: at once, without telling its clients."""
        self.process.send_signal(signal.SIGKILL)
        self.process.wait(timeout=5)
        end(self.listener)

    def stop(self):
        end(self.listener)
        end(self.process)


class SilentServer:
    """A unix socket that accepts every connection and never reads or answers."""

    def __init__(self, path):
        self.path = path
        self.listening = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.listening.bind(path)
        self.listening.listen(16)
        self.accepted = []
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                connection, _ = self.listening.accept()
            except OSError:
                return
            self.accepted.append(connection)

    def stop(self):
        self.listening.close()
        for connection in self.accepted:
            connection.close()


class JackServer:
    """jackd on its dummy backend, under a server name of this run's own."""

    def __init__(self, artifacts):
        self.artifacts = artifacts
        os.environ["JACK_DEFAULT_SERVER"] = f"varnolet-e2e-{os.getpid()}"
        os.environ["JACK_NO_START_SERVER"] = "1"  # the test's own clients never start one
        self.process = None

    def start(self):
        self.process = subprocess.Popen(
            # Real-time where the system allows it, as on a JACK desktop; else it runs without.
            ["jackd", "-d", "dummy", "-r", str(RATE), "-p", "256"],
            stdin=subprocess.DEVNULL, stdout=log_file(self.artifacts, "jackd.log"),
            stderr=subprocess.STDOUT)
        if e2e.run(["jack_wait", "--wait", "--timeout", "10"], timeout=15).returncode != 0:
            raise Fatal("jackd did not start")

    def output_ports(self, exclude_client="system"):
        """Audio output ports of every client but the server's own."""
        listing = e2e.run(["jack_lsp", "-p", "-t"]).stdout.splitlines()
        ports, name, properties = [], None, ""
        for line in listing + ["(end)"]:
            if not line[:1].isspace():
                if name and "output" in properties and "audio" in properties \
                        and not name.startswith(exclude_client + ":"):
                    ports.append(name)
                name, properties = line.strip(), ""
            else:
                properties += line
        return ports

    def connections(self, port):
        """The ports this port is connected to."""
        listing = e2e.run(["jack_lsp", "-c", port]).stdout.splitlines()
        return [line.strip() for line in listing[1:] if line[:1].isspace()]

    def stop(self):
        end(self.process)


# ---------------------------------------------------------------- the program

class Program:
    """The real program with its window found on the display and the accessibility bus."""

    def __init__(self, checks, program, artifacts, log_name, env=None, font=None):
        self.checks = checks
        self.log_path = os.path.join(artifacts, log_name)
        self.err_path = self.log_path.replace(".log", ".stderr")
        self.started = time.monotonic()
        self.process = subprocess.Popen(steady_tone_font.with_font([program], font), stdin=subprocess.DEVNULL,
                                        stdout=open(self.log_path, "wb"),
                                        stderr=open(self.err_path, "wb"), env=env)
        self.controls = {}

    def stderr(self):
        with open(self.err_path, errors="replace") as text:
            return text.read()

    def find_window(self):
        windows = wait_for("the Quorvane window", lambda: e2e.visible_windows("Quorvane"), 20)
        self.checks.require("window titled Quorvane is shown", bool(windows))
        app = wait_for("the program on the accessibility bus",
                       lambda: e2e.application(self.process.pid), 15)
        self.checks.require("program is on the accessibility bus", app is not None)
        frame = wait_for("the window on the accessibility bus", lambda: e2e.find(app, name="Quorvane"), 10)
        self.checks.require("accessible window named Quorvane", frame is not None)
        for control in ("Command1", "Combo1"):
            role, name = e2e.ACCESSIBLE[control]
            self.controls[control] = e2e.find(frame, role, name)
            self.checks.require(f"{control} found", self.controls[control] is not None)
        self.controls["Label2"] = e2e.find(frame, pyatspi.ROLE_LABEL, description="押した長さの値")
        self.checks.require("Label2 found", self.controls["Label2"] is not None)

    def pick(self, hold):
        e2e.pick_pitch(self.checks, self.controls["Combo1"], hold["pitch"])

    def hold(self, hold):
        pressed_at, _ = e2e.hold_button(e2e.extents(self.controls["Command1"]), hold["seconds"])
        return pressed_at

    def label(self):
        return e2e.fresh(self.controls["Label2"]).name

    def stop(self):
        end(self.process)


def check_sounds(checks, recorder, label, pressed_at, hold):
    sound = e2e.analyse_hold(checks, recorder, label, pressed_at, hold["seconds"], 60 + hold["position"])
    checks.check(f"{label}: sounds", sound is not None)
    return sound


# ---------------------------------------------------------------- scenarios

class RecordedProgram:
    """A PulseAudio server of the scenario's own, a recorder on its sink and the program
    playing there with its window found; on the way out what was recorded last is kept
    as recording, and the program and the server end."""

    def __init__(self, checks, args, log_name, recording, font=None):
        self.checks, self.args, self.log_name, self.recording, self.font = checks, args, log_name, recording, font
        self.server = PulseServer(args.runtime, args.artifacts)
        self.recorder = self.program = None

    def __enter__(self):
        try:
            self.server.start()
            self.recorder = e2e.Recorder(self.server.sink)
            self.checks.require("recorder runs", bool(self.recorder.wait_running()))
            self.program = Program(self.checks, self.args.program, self.args.artifacts, self.log_name, font=self.font)
            self.program.find_window()
        except BaseException:
            self.__exit__()
            raise
        return self

    def __exit__(self, *_):
        if self.recorder:
            self.recorder.stop()
            self.recorder.save(os.path.join(self.args.artifacts, self.recording))
        if self.program:
            self.program.stop()
        self.server.stop()


def restart_scenario(checks, args):
    with RecordedProgram(checks, args, "varnolet-restart.log", "restart-after.wav") as run:
        server, recorder, program = run.server, run.recorder, run.program
        program.pick(A3)
        check_sounds(checks, recorder, "before the restart", program.hold(A3), A3)
        recorder.stop()
        recorder.save(os.path.join(args.artifacts, "restart-before.wav"))

        # Killed while a note sounds, and released while it is gone: when the server is
        # back, nothing of that note may play, neither its tail nor its reverb.
        x, y = e2e.centre(e2e.extents(program.controls["Command1"]))
        e2e.run(["xdotool", "mousemove", str(x), str(y), "mousedown", "1"])
        time.sleep(0.3)
        server.kill()
        killed_at = time.monotonic()
        e2e.run(["xdotool", "mouseup", "1"])
        before = program.label()
        program.hold(SHORT)
        label = wait_for("the value label to change", lambda: (lambda n: n if n != before else None)(
            program.label()), 3)
        checks.check("server gone: a press is still judged", label is not None,
                     f"label {program.label()!r}, before {before!r}")
        # While no server answers, the program retries now and then; it does not spin.
        spent = cpu_seconds(program.process.pid)
        time.sleep(2.0)
        share = (cpu_seconds(program.process.pid) - spent) / 2.0
        checks.check("server gone: no busy loop", share < 0.2, f"{share * 100:.1f} % of a core over 2 s")
        checks.check("server gone: program still runs", program.process.poll() is None,
                     f"exit status {program.process.poll()}")

        back_at = server.start()
        recorder = run.recorder = e2e.Recorder(server.sink)
        checks.require("recorder runs after the restart", bool(recorder.wait_running()))
        time.sleep(max(0.0, back_at + 1.0 - time.monotonic()))
        print(f"  server back {back_at - killed_at:.2f} s after it was killed; pressing 1 s later",
              flush=True)
        pressed_at = program.hold(A3)
        # What was pressed while the server was gone is over: nothing of it may sound later.
        x, start = recorder.samples()
        waiting = x[:max(int((pressed_at - 0.01 - start) * RATE), 0)]
        level = e2e.level(waiting)
        checks.check("server back: silent until the next press", len(waiting) > RATE // 5 and level < -70,
                     f"{level:.1f} dBFS over the {len(waiting) / RATE:.2f} s recorded before it")
        check_sounds(checks, recorder, "1 s after the restart", pressed_at, A3)
        checks.check("stderr is empty after a restart", program.stderr() == "", repr(program.stderr()))


def silent_server_scenario(checks, args):
    path = os.path.join(args.runtime, "silent-native")
    server = SilentServer(path)
    # No JACK server either, under a name nobody else uses.
    env = dict(os.environ, PULSE_SERVER="unix:" + path,
               JACK_DEFAULT_SERVER=f"varnolet-e2e-none-{os.getpid()}")
    program = Program(checks, args.program, args.artifacts, "varnolet-silent.log", env)
    try:
        boxes = wait_for("the message box window", lambda: e2e.visible_windows("Varnolet"), 10, 0.02)
        shown = time.monotonic() - program.started
        checks.require("silent server: a message box appears", bool(boxes),
                       f"exit status {program.process.poll()}")
        checks.check("silent server: the box appears within 3 s of start", shown <= 3.0,
                     f"{shown:.2f} s after start")
        checks.check("silent server: the server was asked", len(server.accepted) > 0,
                     f"{len(server.accepted)} connection(s) accepted")
        app = wait_for("the program on the accessibility bus", lambda: e2e.application(program.process.pid), 10)
        checks.require("silent server: program is on the accessibility bus", app is not None)
        message = wait_for("the message text", lambda: e2e.find(app, name=e2e.OPEN_FAILURE_TEXT), 5)
        checks.check("silent server: the box says the device cannot be opened", message is not None)
        checks.check("silent server: no Quorvane window", not e2e.visible_windows("Quorvane"))
        causes = [line for line in program.stderr().splitlines() if line.strip()]
        checks.check("silent server: stderr says why", len(causes) >= 1, repr(program.stderr()))
        for line in causes:
            print(f"  stderr: {line}")
        ok = e2e.find(app, pyatspi.ROLE_PUSH_BUTTON, "OK")
        checks.require("silent server: the box has an OK button", ok is not None)
        e2e.run(["xdotool", "mousemove", *map(str, e2e.centre(e2e.extents(ok))), "click", "1"])
        status = e2e.exit_status(program.process)
        checks.check("silent server: program ends with a nonzero status after OK",
                     status is not None and status != 0, f"status {status}")
    finally:
        program.stop()
        server.stop()


def jack_scenario(checks, args):
    jack = JackServer(args.artifacts)
    # No PulseAudio-protocol server: the socket does not exist and nothing autospawns one.
    client_config = os.path.join(args.runtime, "client.conf")
    with open(client_config, "w") as out:
        out.write("autospawn = no\n")
    os.environ.update(PULSE_SERVER="unix:" + os.path.join(args.runtime, "no-such-server"),
                      PULSE_CLIENTCONFIG=client_config)
    program = recording = None
    try:
        jack.start()
        program = Program(checks, args.program, args.artifacts, "varnolet-jack.log")
        program.find_window()
        ports = wait_for("the program's JACK ports", jack.output_ports, 5)
        checks.require("the program plays through JACK", bool(ports), "no output port besides the server's")
        print(f"  program's JACK ports: {', '.join(ports)}")
        # On a JACK desktop, ports nobody connected are heard by nobody.
        playback = {port: jack.connections(port) for port in ports}
        checks.check("the program's JACK ports play to the system's playback ports",
                     all(any(peer.startswith("system:playback") for peer in peers) for peers in playback.values()),
                     "; ".join(f"{port} -> {', '.join(peers) or 'nothing'}" for port, peers in playback.items()))
        program.pick(A3)

        # jack_rec connects itself to the ports and writes what flows out of them.
        path = os.path.join(args.artifacts, "jack-recording.wav")
        length = 4.0
        # A ring buffer of 4 s, so that a busy disk thread never drops what it was given.
        recording = subprocess.Popen(["jack_rec", "-f", path, "-d", str(length), "-b", "16",
                                      "-B", str(4 * RATE), *ports[:1]],
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=log_file(args.artifacts, "jack_rec.log"))
        recording_started = time.monotonic()
        time.sleep(1.0)
        pressed_at = program.hold(A3) - recording_started
        recording.wait(timeout=length + 10)
        recording = None
        with wave.open(path) as source:
            x = np.frombuffer(source.readframes(source.getnframes()), "<i2").astype(np.float64) / 32768
        check_jack_recording(checks, x, pressed_at, A3)
        checks.check("stderr is empty when JACK plays", program.stderr() == "", repr(program.stderr()))
    finally:
        if recording:
            end(recording)
        if program:
            program.stop()
        jack.stop()


def check_jack_recording(checks, x, pressed_at, hold):
    """What a JACK port played: the key, about as long as the hold, silence around it.

    The recording starts when jack_rec has connected, a few periods after it was started,
    so times in it are known to within those periods only.
    """
    label = "through JACK"
    peak = float(np.max(np.abs(x))) if len(x) else 0.0
    if not checks.check(f"{label}: something sounded", peak > 1e-3, f"peak {e2e.db(peak):.1f} dBFS"):
        return
    onset = int(np.argmax(np.abs(x) > 0.1 * peak))
    checks.check(f"{label}: silent before the press", onset > 0.5 * RATE and
                 np.max(np.abs(x[:onset - int(0.005 * RATE)])) < 1e-3 * peak,
                 f"onset {onset / RATE:.2f} s into the recording, press at {pressed_at:.2f} s")
    checks.check(f"{label}: sound starts about with the press", abs(onset / RATE - pressed_at) < 0.2,
                 f"onset at {onset / RATE:.3f} s, press at {pressed_at:.3f} s")
    starts, levels = e2e.envelope(x[onset:])
    times = starts / RATE
    sounding = e2e.release_start(times, levels)
    if not checks.check(f"{label}: the note is released", sounding is not None):
        return
    checks.check(f"{label}: sounds about as long as the hold", abs(sounding - hold["seconds"]) <= 0.04,
                 f"sounded {sounding * 1000:.1f} ms for a hold of {hold['seconds'] * 1000:.0f} ms")
    steady = x[onset + int(0.03 * RATE):onset + int((sounding - 0.01) * RATE)]
    gaps = e2e.dropouts(steady)
    frequency = e2e.strongest_frequency(e2e.longest_clean_stretch(steady))
    expected = e2e.key_frequency(60 + hold["position"])
    cents = 1200.0 * np.log2(frequency / expected)
    checks.check(f"{label}: pitch is {hold['pitch']}", abs(cents) <= 20.0,
                 f"strongest {frequency:.2f} Hz, expected {expected:.2f} Hz ({cents:+.1f} cents), "
                 f"{len(gaps)} dropout(s)")
    after = x[onset + int((sounding + 1.0) * RATE):]
    checks.check(f"{label}: silence afterwards", len(after) > RATE // 10 and
                 np.max(np.abs(after)) < 1e-3 * peak, f"{len(after) / RATE:.2f} s checked")


def heard_scenario(checks, args):
    """Holds of a steady tone, each after the stream has stopped: each press sounds as soon
    as the first did, and each note is heard as long as it was held, within a bound taken
    from the first press of the same run (how late this machine is right now)."""
    font = steady_tone_font.write(os.path.join(args.runtime, "steady.sf2"))
    with RecordedProgram(checks, args, "varnolet-heard.log", "heard.wav", font=font) as run:
        recorder, program = run.recorder, run.program
        box = e2e.extents(program.controls["Command1"])
        holds = []
        for seconds in (0.25, 0.1, 0.5, 1.0, 0.0625):
            pressed_at, _ = e2e.hold_button(box, seconds)
            holds.append((seconds, pressed_at))
            time.sleep(0.7)  # the stream stops after the note
        x, start = recorder.samples()
        level = steady_tone_font.tone_level(x)
        heard = []
        for seconds, pressed_at in holds:
            first = int((pressed_at - start) * RATE)
            span = steady_tone_font.heard_span(level, first, first + int((seconds + 0.4) * RATE))
            if not checks.check(f"a hold of {seconds * 1000:g} ms sounds", span is not None):
                continue
            heard.append((seconds, span[0] / RATE + start - pressed_at, (span[1] - span[0]) / RATE))
        checks.require("the first hold sounds", len(heard) == len(holds))
        first_latency = heard[0][1]
        print(f"  first press: onset {first_latency * 1000:.1f} ms after the mouse-down command started")
        bound = 0.005 + abs(first_latency)
        for seconds, latency, length in heard[1:]:
            checks.check(f"a press after the stream stopped sounds as soon as the first ({seconds * 1000:g} ms hold)",
                         latency <= first_latency + 0.010,
                         f"onset {latency * 1000:.1f} ms after its command, the first {first_latency * 1000:.1f} ms")
        for seconds, _, length in heard:
            checks.check(f"a hold of {seconds * 1000:g} ms is heard as long as it was held",
                         abs(length - seconds) <= bound,
                         f"heard {length * 1000:.1f} ms, bound {bound * 1000:.1f} ms")


SCENARIOS = {"heard": heard_scenario, "restart": restart_scenario, "silent-server": silent_server_scenario, "jack": jack_scenario}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("scenario", choices=sorted(SCENARIOS))
    parser.add_argument("--program", required=True)
    parser.add_argument("--artifacts", required=True)
    parser.add_argument("--runtime", required=True)
    args = parser.parse_args()
    e2e.limit_time(150)

    checks = Checks()
    try:
        SCENARIOS[args.scenario](checks, args)
    except Fatal:
        pass
    except Exception:
        traceback.print_exc()
        checks.check("no unexpected error", False, "see the traceback above")
    finally:
        signal.alarm(0)
    return checks.report(args.scenario)


if __name__ == "__main__":
    sys.exit(main())
