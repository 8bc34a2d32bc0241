"""What a sink plays, recorded with the time of each read, for the end-to-end tests and
the audio output's benchmarks alike. Needs numpy.
"""

import os
import subprocess
import threading
import time
import wave

import numpy as np

RATE = 44100


def end(process, grace=5):
    """Ends one process started here, by its id: asked first, killed if it lingers."""
    if process is None or process.poll() is not None:
        return
    process.terminate()
    try:
        process.wait(timeout=grace)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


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
        with self.lock:
            data, reads = b"".join(self.chunks), list(self.reads)
        return np.frombuffer(data, dtype="<i2").astype(np.float64) / 32768.0, np.array(reads)

    def save(self, path):
        x, _ = self.recorded()
        with wave.open(path, "wb") as out:
            out.setnchannels(1)
            out.setsampwidth(2)
            out.setframerate(RATE)
            out.writeframes((x * 32768.0).astype("<i2").tobytes())


class MonitorRecorder(SampleStream):
    """Records a sink's monitor with parec, from a thread of its own, until stopped."""

    def __init__(self, sink, env=None, latency_ms=5):
        super().__init__()
        self.process = subprocess.Popen(
            ["parec", "--raw", "--format=s16le", f"--rate={RATE}", "--channels=1",
             f"--latency-msec={latency_ms}", "-d", f"{sink}.monitor"],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        while True:
            data = os.read(self.process.stdout.fileno(), 65536)
            now = time.monotonic()
            if not data:
                return
            self.take(data, now)

    def stop(self):
        end(self.process)
