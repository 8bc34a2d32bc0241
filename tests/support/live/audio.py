"""Audio servers of a run's own (PulseAudio, PipeWire with or without its PulseAudio
service, JACK, a socket that never answers) and recorders of what their sinks play,
each read stamped with the time it arrived.

Each server keeps its sockets, state and logs in a directory of its own inside the run's
runtime directory, and is ended by its id. A server's client variables (PULSE_SERVER and
the rest) are in its `variables`; `env()` gives an environment that reaches it, and
`export()` points every later client of the run at it.
"""

import fcntl
import os
import shutil
import socket
import subprocess
import threading
import time
import wave

from .process import answers, end, kill, require_tools, run, start, wait_for

RATE = 44100


def pulseaudio_command(socket_path, sinks=("nullsink",), modules=(), realtime=False):
    """The one command line every PulseAudio of the tests and benchmarks runs: in the
    foreground, never exiting on idle, with null sinks at RATE, the given modules, and
    its native protocol at socket_path for anyone who can reach the socket."""
    command = ["pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "-n", "--use-pid-file=no",
               "--log-target=stderr"]
    if not realtime:
        command += ["--realtime=no", "--high-priority=no"]
    command += [f"--load=module-null-sink sink_name={sink} rate={RATE}" for sink in sinks]
    command += [f"--load={module}" for module in modules]
    command.append(f"--load=module-native-protocol-unix auth-anonymous=1 socket={socket_path}")
    return command


def pulseaudio_environment(directory):
    """What a PulseAudio server in directory and its clients are given: state, cookie and
    configuration kept there (the home directory may not be writable), no autospawn (a
    missing server stays missing), and no session bus, where only one server could hold
    its name."""
    client_config = os.path.join(directory, "client.conf")
    if not os.path.exists(client_config):
        with open(client_config, "w") as out:
            out.write("autospawn = no\n")
    return {"PULSE_STATE_PATH": directory, "PULSE_CONFIG_PATH": directory, "HOME": directory,
            "PULSE_COOKIE": os.path.join(directory, "cookie"), "PULSE_CLIENTCONFIG": client_config}


class _Server:
    variables = {}

    def env(self, base=None, **extra):
        """An environment whose clients reach this server (PULSE_SINK left out unless given)."""
        env = dict(os.environ if base is None else base, **self.variables, **extra)
        if "PULSE_SINK" not in extra:
            env.pop("PULSE_SINK", None)
        return env

    def client_env(self, sink):
        return self.env(PULSE_SINK=sink)

    def export(self):
        os.environ.update(self.variables)
        os.environ.pop("PULSE_SINK", None)

    def log(self, name):
        return os.path.join(self.log_dir, name)


class PulseAudio(_Server):
    """A PulseAudio server with null sinks, at a socket that stays the same when it is
    killed and started again. listen names sinks kept listened to: a null sink nobody
    records runs in blocks of two seconds, and a new recorder on it may wait seconds for
    its first data; one that stays open makes it keep time like a sound card.
    suspend_on_idle suspends sinks nobody plays to after 5 s, as a desktop's server does;
    pipe_sink adds a sink that writes what it plays to a FIFO in real time."""

    def __init__(self, session, name="pulse", sinks=("nullsink",), listen=None, suspend_on_idle=False,
                 pipe_sink=None, realtime=False, log_dir=None):
        require_tools("test", "pulseaudio", "pactl", "parec")
        self.dir = session.path(name)
        os.makedirs(self.dir, exist_ok=True)
        self.log_dir = log_dir or self.dir
        self.sinks, self.realtime = tuple(sinks), realtime
        self.listen = tuple(self.sinks[:1] if listen is None else listen)
        self.modules = ["module-suspend-on-idle timeout=5"] if suspend_on_idle else []
        self.pipe = None
        if pipe_sink:
            self.pipe = os.path.join(self.dir, pipe_sink + ".fifo")
            os.mkfifo(self.pipe)
            self.modules.append(f"module-pipe-sink sink_name={pipe_sink} file={self.pipe} format=s16le "
                                f"rate={RATE} channels=1 use_system_clock_for_timing=yes")
        self.socket = os.path.join(self.dir, "native")
        self.variables = dict(pulseaudio_environment(self.dir), PULSE_SERVER="unix:" + self.socket)
        del self.variables["HOME"]  # the clients' home stays theirs
        self.process = None
        self.listeners = []

    def start(self):
        """Starts the server (again, after kill()); returns when it answered."""
        self.process = start(pulseaudio_command(self.socket, self.sinks, self.modules, self.realtime),
                             env=self.env(HOME=self.dir, DBUS_SESSION_BUS_ADDRESS="disabled:"),
                             log=self.log("pulseaudio.log"))
        if not wait_for("PulseAudio to answer", lambda: answers(["pactl", "info"], self.env()), 10, 0.05):
            raise RuntimeError("pulseaudio did not start: " + _tail(self.log("pulseaudio.log")))
        answered = time.monotonic()
        self.listeners = [start(["parec", "--latency-msec=5", "-d", f"{sink}.monitor", "--raw"], env=self.env())
                          for sink in self.listen]
        return answered

    def kill(self):
        """Dies as a crashed or updated server does: at once, without telling its clients."""
        kill(self.process)
        for listener in self.listeners:
            end(listener)

    def stop(self):
        for listener in self.listeners:
            end(listener)
        end(self.process)

    def streams(self, long=False):
        """The streams playing into the server, one line each (pactl's short listing), or
        pactl's long listing as text."""
        listing = run(["pactl", "list", *([] if long else ["short"]), "sink-inputs"], env=self.env()).stdout
        return listing if long else [line for line in listing.splitlines() if line]

    def buffer_latency(self):
        """The streams' buffer and sink latency, as the server reports them."""
        found = [line.strip() for line in self.streams(long=True).splitlines() if "Latency" in line]
        return "; ".join(found) if found else "not reported"


class PipeWire(_Server):
    """PipeWire with WirePlumber on a session bus of its own, and null sinks, the first the
    default; with pulse, its PulseAudio service too (the sinks made through it then, as a
    desktop's pactl would, and the sinks in listen kept listened to, as PulseAudio's are).
    Its configuration comes from the system; runtime, state and settings stay in its
    directory."""

    def __init__(self, session, name="pipewire", sinks=("nullsink",), pulse=True, listen=(), log_dir=None):
        require_tools("test", "pipewire", "wireplumber", "pw-cli", "wpctl", "dbus-daemon",
                      *(["pipewire-pulse", "pactl", "parec"] if pulse else ["pw-record"]))
        self.dir = session.path(name)
        self.log_dir = log_dir or self.dir
        self.sinks, self.pulse, self.listen = tuple(sinks), pulse, tuple(listen)
        for folder in ("config", "state"):
            os.makedirs(os.path.join(self.dir, folder), exist_ok=True)
        os.chmod(self.dir, 0o700)
        self.bus = os.path.join(self.dir, "bus")
        self.server_variables = {"XDG_RUNTIME_DIR": self.dir, "PIPEWIRE_RUNTIME_DIR": self.dir,
                                 "XDG_CONFIG_HOME": os.path.join(self.dir, "config"),
                                 "XDG_STATE_HOME": os.path.join(self.dir, "state"),
                                 "DBUS_SESSION_BUS_ADDRESS": "unix:path=" + self.bus}
        # Clients find the server by PIPEWIRE_RUNTIME_DIR, or by PULSE_SERVER for its
        # PulseAudio service; their own runtime directory stays the run's.
        self.variables = {"PIPEWIRE_RUNTIME_DIR": self.dir}
        if pulse:
            self.socket = os.path.join(self.dir, "pulse", "native")
            self.variables.update(pulseaudio_environment(self.dir), PULSE_SERVER="unix:" + self.socket)
            del self.variables["HOME"]
        self.processes = []
        self.process = None
        self.bus_process = None

    def _server_env(self):
        return dict(self.env(), **self.server_variables)

    def start(self):
        """Starts the daemon, WirePlumber and (with pulse) pipewire-pulse, and makes the
        sinks, the first the default; again after kill(), on the same bus and socket.
        Returns when the sinks are there."""
        env = self._server_env()
        if self.bus_process is None or self.bus_process.poll() is not None:
            self.bus_process = start(["dbus-daemon", "--session", "--nofork", "--address=unix:path=" + self.bus],
                                     env=env, log=self.log("dbus.log"))
            wait_for("PipeWire's session bus", lambda: os.path.exists(self.bus), 5, 0.02)
        self.process = start(["pipewire"], env=env, log=self.log("pipewire.log"))
        # The socket of a daemon killed before is still there: the new one answers it when ready.
        if not wait_for("PipeWire to answer", lambda: os.path.exists(os.path.join(self.dir, "pipewire-0")) and
                        answers(["pw-cli", "info", "0"], env, 2), 10, 0.02):
            raise RuntimeError("pipewire did not start: " + _tail(self.log("pipewire.log")))
        self.processes = [self.process, start(["wireplumber"], env=env, log=self.log("wireplumber.log"))]
        self._wait_ready(env)
        if self.pulse:
            self.processes.append(start(["pipewire-pulse"], env=env, log=self.log("pipewire-pulse.log")))
            if not wait_for("pipewire-pulse to answer", lambda: answers(["pactl", "info"], self.env()), 10):
                raise RuntimeError("pipewire-pulse did not start: " + _tail(self.log("pipewire-pulse.log")))
            for sink in self.sinks:
                self._make_sink(sink, ["pactl", "load-module", "module-null-sink", f"sink_name={sink}",
                                       f"rate={RATE}"], self.env(), lambda name: name in run(
                                           ["pactl", "list", "short", "sinks"], env=self.env()).stdout.split())
            wait_for("the sinks' monitors", lambda: all(f"{sink}.monitor" in run(
                ["pactl", "list", "short", "sources"], env=self.env()).stdout for sink in self.sinks), 5)
            run(["pactl", "set-default-sink", self.sinks[0]], env=self.env())
            wait_for("the default sink", lambda: run(["pactl", "get-default-sink"], env=self.env()).stdout.strip()
                     == self.sinks[0], 5, 0.1)
            self.processes += [start(["parec", "--latency-msec=5", "-d", f"{sink}.monitor", "--raw"], env=self.env())
                               for sink in self.listen]
        else:
            for sink in self.sinks:
                self._make_sink(sink, ["pw-cli", "create-node", "adapter",
                                       f"{{ factory.name=support.null-audio-sink node.name={sink} "
                                       f"media.class=Audio/Sink object.linger=true audio.position=[FL FR] "
                                       f"audio.rate={RATE} }}"], env, lambda name: self.node_id(name) is not None)
            node = wait_for("the null sink's node", lambda: self.node_id(self.sinks[0]), 10, 0.1)
            if not node:
                raise RuntimeError("pw-cli made no null sink: " + _tail(self.log("pipewire.log")))
            if not wait_for("the default sink", lambda: answers(["wpctl", "set-default", str(node)], env) and
                            run(["wpctl", "inspect", "@DEFAULT_AUDIO_SINK@"], env=env).stdout.startswith(
                                f"id {node},"), 5, 0.1):
                raise RuntimeError(f"the null sink {self.sinks[0]} did not become the default")
        return time.monotonic()

    def _wait_ready(self, env):
        """Waits until the daemon can make a null sink and WirePlumber manages the graph: the
        daemon answers before it has loaded every module of its configuration, and a sink
        asked for meanwhile fails ("Not supported"). The null sink is made by the adapter
        factory; WirePlumber's default metadata is what the default sink is set in."""
        def ready():
            factories = {o.get("factory.name") for o in self.objects("Factory")}
            metadata = {o.get("metadata.name") for o in self.objects("Metadata")}
            return "adapter" in factories and "default" in metadata
        if not wait_for("PipeWire's adapter factory and WirePlumber's default metadata", ready, 10, 0.02):
            raise RuntimeError("PipeWire or WirePlumber did not get ready: " + _tail(self.log("pipewire.log"))
                               + _tail(self.log("wireplumber.log")))

    def _make_sink(self, sink, command, env, exists, bound=10.0):
        """Runs the command that makes a null sink. Ready as the daemon is, its PulseAudio
        service may still answer "Not supported" for a moment after its own start: then,
        and only then, asked again within the bound. A slow answer that made the sink after
        all is not asked again (that would make a second sink of the same name)."""
        deadline = time.monotonic() + bound
        while True:
            try:
                result = run(command, env=env, timeout=bound)
                said = (result.stdout + result.stderr).strip()
            except subprocess.TimeoutExpired:
                result, said = None, f"no answer within {bound:g} s"
            if exists(sink) or wait_for(None, lambda: exists(sink), 2 if result and result.returncode == 0 else 0.2):
                return
            if "Not supported" not in said or time.monotonic() > deadline:
                raise RuntimeError(f"no null sink {sink} from {command[0]}: {said or 'nothing said'}; "
                                   + _tail(self.log("pipewire.log")))
            print(f"  ({command[0]} said {said!r} making {sink}: asked again)", flush=True)
            time.sleep(0.1)

    def node_id(self, name):
        """The id of the node of that name, from pw-cli's listing; None when there is none."""
        node = None
        for line in run(["pw-cli", "ls", "Node"], env=self._server_env()).stdout.splitlines():
            words = line.split()
            if len(words) >= 2 and words[0] == "id":
                node = int(words[1].rstrip(","))
            elif f'node.name = "{name}"' in line:
                return node
        return None

    def kill(self):
        """The daemon dies as a crashed or updated one does, at once; WirePlumber, the
        PulseAudio service and the listeners, which lose it, are ended with it."""
        kill(self.process)
        for process in reversed(self.processes):
            end(process)
        self.processes = []

    def stop(self):
        for process in reversed(self.processes):
            end(process)
        end(self.bus_process)

    def objects(self, kind="Node"):
        """The server's objects of a kind (Node, Client, ...): each one's properties, from
        pw-cli's listing."""
        found = []
        for line in run(["pw-cli", "ls", kind], env=self._server_env()).stdout.splitlines():
            words = line.split()
            if len(words) >= 2 and words[0] == "id":
                found.append({"id": words[1].rstrip(",")})
            elif found and " = " in line:
                key, value = line.strip().split(" = ", 1)
                found[-1][key] = value.strip('"')
        return found

    def streams(self, long=False):
        return PulseAudio.streams(self, long)

    def buffer_latency(self):
        return PulseAudio.buffer_latency(self)


class Jack(_Server):
    """jackd on its dummy backend, under a server name of the run's own; no client of
    the run starts a server of its own."""

    def __init__(self, session, name="jack", period=256, log_dir=None):
        require_tools("test", "jackd", "jack_wait", "jack_lsp")
        self.dir = session.path(name)
        os.makedirs(self.dir, exist_ok=True)
        self.log_dir = log_dir or self.dir
        self.period = period
        self.variables = {"JACK_DEFAULT_SERVER": f"varnolet-{os.getpid()}-{name}",
                          "JACK_NO_START_SERVER": "1"}
        self.process = None

    def start(self):
        # Real-time where the system allows it, as on a JACK desktop; else it runs without.
        self.process = start(["jackd", "-d", "dummy", "-r", str(RATE), "-p", str(self.period)],
                             env=self.env(), log=self.log("jackd.log"))
        if run(["jack_wait", "--wait", "--timeout", "10"], timeout=15, env=self.env()).returncode != 0:
            raise RuntimeError("jackd did not start: " + _tail(self.log("jackd.log")))
        # libjack keeps its clients' metadata in a Berkeley DB store of the user's
        # (/dev/shm/jack_db-UID) that the first client makes; two clients making it at
        # once (the program and a look at the ports) can have one of them say so on
        # stderr. Made here, before anything else of the run connects.
        run(["jack_lsp"], env=self.env())
        wait_for("JACK's metadata store", lambda: os.path.exists(f"/dev/shm/jack_db-{os.getuid()}/metadata.db"), 5)
        return time.monotonic()

    def output_ports(self, exclude_client="system"):
        """Audio output ports of every client but the server's own."""
        listing = run(["jack_lsp", "-p", "-t"], env=self.env()).stdout.splitlines()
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
        listing = run(["jack_lsp", "-c", port], env=self.env()).stdout.splitlines()
        return [line.strip() for line in listing[1:] if line[:1].isspace()]

    def stop(self):
        end(self.process)


class SilentServer(_Server):
    """A unix socket that accepts every connection and never reads or answers."""

    def __init__(self, session, name="silent-native"):
        self.path = session.path(name)
        self.variables = {"PULSE_SERVER": "unix:" + self.path}
        self.listening = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.listening.bind(self.path)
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


def no_pulse_server(session):
    """Client variables under which no PulseAudio-protocol server answers, nor is one
    started on demand."""
    directory = session.path("no-pulse")
    os.makedirs(directory, exist_ok=True)
    variables = pulseaudio_environment(directory)
    del variables["HOME"]
    return dict(variables, PULSE_SERVER="unix:" + os.path.join(directory, "no-such-server"))


def no_audio_server(session):
    """Client variables under which no audio server answers, PipeWire's own protocol
    included, whatever else the run has started."""
    return dict(no_pulse_server(session), PIPEWIRE_REMOTE=session.path("no-pulse", "no-such-pipewire"))


# ---------------------------------------------------------------- recorders

class SampleStream:
    """Mono 16-bit samples as they arrive, each read noted as (frames so far, monotonic time)."""

    def __init__(self):
        self.chunks, self.reads, self.frames = [], [], 0
        self.pending = b""
        self.lock = threading.Lock()

    def take(self, data, now):
        """Adds the bytes of one read; an odd byte waits for the next read."""
        self.pending += data
        whole = len(self.pending) - len(self.pending) % 2
        with self.lock:
            self.chunks.append(self.pending[:whole])
            self.frames += whole // 2
            self.reads.append((self.frames, now))
        self.pending = self.pending[whole:]

    def recorded(self):
        """The samples so far, scaled to ±1, and the reads as an array of (frames, time) rows."""
        import numpy as np  # only what reads recordings needs it
        with self.lock:
            data, reads = b"".join(self.chunks), list(self.reads)
        return np.frombuffer(data, dtype="<i2").astype(np.float64) / 32768.0, np.array(reads)

    def samples(self):
        """The samples so far, and when sample 0 was captured: the read with the least
        delay tells."""
        x, reads = self.recorded()
        start = float((reads[:, 1] - reads[:, 0] / RATE).min()) if len(reads) else float("inf")
        return x, start

    def wait_running(self, timeout=10):
        return wait_for("the recorder's first samples", lambda: self.frames > RATE // 10, timeout)

    def save(self, path):
        x, _ = self.recorded()
        with wave.open(path, "wb") as out:
            out.setnchannels(1)
            out.setsampwidth(2)
            out.setframerate(RATE)
            out.writeframes((x * 32768.0).astype("<i2").tobytes())


class _PipeRecorder(SampleStream):
    """A recording command's raw standard output, read from a thread of its own. On a busy
    machine this reader may wait its turn for a while: the pipe holds seconds of sound
    meanwhile, so a recorder that must not fall behind (PipeWire's drops what it cannot
    hand on) never blocks on it."""

    PIPE_BYTES = 1 << 20  # about 12 s of the 16-bit mono recording

    def __init__(self, command, env):
        super().__init__()
        self.process = start(command, env=env, stdout=subprocess.PIPE)
        try:
            fcntl.fcntl(self.process.stdout.fileno(), fcntl.F_SETPIPE_SZ, self.PIPE_BYTES)
        except OSError:
            pass  # a smaller pipe still records a machine that keeps up
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        # Each read's time places the samples it returns: where it may (root), this thread
        # runs at real-time priority, as the recorder does, so a busy machine does not make
        # the sound seem later than it was.
        if os.geteuid() == 0:
            try:
                os.sched_setscheduler(0, os.SCHED_FIFO, os.sched_param(20))
            except OSError:
                pass
        while True:
            data = os.read(self.process.stdout.fileno(), 65536)
            now = time.monotonic()
            if not data:
                return
            self.take(data, now)

    def stop(self, path=None):
        """Ends the recorder; with path, keeps what it recorded there as a WAV file."""
        end(self.process)
        if path:
            self.save(path)


class PulseRecorder(_PipeRecorder):
    """Records a sink's monitor with parec, asking for fragments of latency_ms."""

    def __init__(self, sink, env=None, latency_ms=5):
        super().__init__(["parec", "--raw", "--format=s16le", f"--rate={RATE}", "--channels=1",
                          f"--latency-msec={latency_ms}", "-d", f"{sink}.monitor"], env)


class PipeWireRecorder(_PipeRecorder):
    """Records what a PipeWire sink plays with pw-record, asking for latency_ms (to a
    pipe it writes raw samples, no header)."""

    def __init__(self, sink, env=None, latency_ms=5):
        # A PipeWire client that misses a cycle loses it, and the recording then runs
        # short of the clock: where it may (root), it runs at real-time priority, as the
        # daemon's own threads do, so a loaded machine cannot starve it.
        realtime = ["chrt", "--fifo", "20"] if os.geteuid() == 0 and shutil.which("chrt") else []
        super().__init__(realtime + ["pw-record", "--target", sink, "-P", "{ stream.capture.sink=true }",
                          "--rate", str(RATE), "--channels", "1", "--format", "s16",
                          "--latency", f"{latency_ms}ms", "-"], env)


class FifoRecorder(SampleStream):
    """Reads a pipe sink's FIFO: what the sink plays, from the moment the server starts,
    through restarts of the server (each new server opens the FIFO anew)."""

    def __init__(self, path):
        super().__init__()
        self.fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
        # The sink writes as far ahead as the pipe holds: keep that to one page (46 ms).
        fcntl.fcntl(self.fd, 1031, 4096)  # F_SETPIPE_SZ
        self.running = True
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        while self.running:
            try:
                data = os.read(self.fd, 65536)
            except BlockingIOError:
                data = None
            now = time.monotonic()
            if not data:  # nothing yet, or no server writing: look again shortly
                time.sleep(0.001)
                continue
            self.take(data, now)

    def stop(self, path=None):
        self.running = False
        time.sleep(0.01)
        os.close(self.fd)
        if path:
            self.save(path)


def _tail(path, size=2000):
    try:
        with open(path, errors="replace") as text:
            return text.read()[-size:]
    except OSError:
        return ""
