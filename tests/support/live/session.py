"""A run's own runtime directory, session bus and accessibility bus.

Every server of a run keeps its sockets in the run's runtime directory (XDG_RUNTIME_DIR),
so that two runs at once, or a desktop on the same machine, never reach each other's.
"""

import os
import shutil
import signal
import sys
import tempfile

from . import process
from .process import start, wait_for

AT_SPI_BUS_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"


class Session:
    """A runtime directory of the run's own, exported as XDG_RUNTIME_DIR, with a session
    bus (bus=True) and on it the accessibility bus (accessibility=True). On the way out
    everything started through the harness during the run is ended by its id, and the
    directory is removed. A stop signal ends the run as an exception does, so the way
    out is taken then too; hang_limit, in seconds, ends a run that hangs the same way."""

    def __init__(self, name, bus=True, accessibility=True, hang_limit=None):
        self.name, self.bus, self.accessibility, self.hang_limit = name, bus, accessibility, hang_limit
        self.dir = None
        self.saved = {}

    def path(self, *parts):
        return os.path.join(self.dir, *parts)

    def __enter__(self):
        self.dir = tempfile.mkdtemp(prefix=f"varnolet-{self.name}.", dir=os.environ.get("TMPDIR"))
        os.chmod(self.dir, 0o700)
        self._export(XDG_RUNTIME_DIR=self.dir)
        signal.signal(signal.SIGTERM, _stop)
        signal.signal(signal.SIGHUP, _stop)
        if self.hang_limit:
            signal.signal(signal.SIGALRM, _out_of_time)
            signal.alarm(int(self.hang_limit))
        try:
            if self.bus:
                self._start_bus()
        except BaseException:
            self.__exit__()
            raise
        return self

    def __exit__(self, *_):
        signal.alarm(0)
        process.end_all()
        for name, value in self.saved.items():
            if value is None:
                os.environ.pop(name, None)
            else:
                os.environ[name] = value
        shutil.rmtree(self.dir, ignore_errors=True)

    def _export(self, **variables):
        for name, value in variables.items():
            self.saved.setdefault(name, os.environ.get(name))
            os.environ[name] = value

    def _start_bus(self):
        socket = self.path("bus")
        # What the services it starts on demand print goes to its log too.
        start(["dbus-daemon", "--session", "--nofork", f"--address=unix:path={socket}"], log=self.path("dbus.log"))
        if not wait_for("the session bus", lambda: os.path.exists(socket), 10, 0.01):
            raise RuntimeError("the session bus did not start: " + _read(self.path("dbus.log")))
        self._export(DBUS_SESSION_BUS_ADDRESS=f"unix:path={socket}")
        if self.accessibility:
            # Started here rather than on demand, so that it is ended by its id with the rest;
            # it ends the accessibility bus it started.
            start([AT_SPI_BUS_LAUNCHER, "--launch-immediately"], log=self.path("at-spi.log"))
            if not wait_for("the accessibility bus", lambda: os.path.exists(self.path("at-spi", "bus")), 10):
                raise RuntimeError("the accessibility bus did not start: " + _read(self.path("at-spi.log")))


class OutOfTime(Exception):
    """The run went on longer than its limit."""


def _out_of_time(*_):
    raise OutOfTime("out of time")


def _stop(number, _frame):
    sys.exit(128 + number)


def _read(path):
    try:
        with open(path, errors="replace") as text:
            return text.read()
    except OSError:
        return ""
