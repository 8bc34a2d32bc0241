"""Holds read back exactly, and holds released while the program is stopped.

At the highest tempo the tempo text takes the value label shows the hold to about a
hundredth of a millisecond (a 500 ms hold reads 65534, 501 ms 65403), so the judged hold
can be set against the times the pointer sent. A stall is told by its own times alone:
the press seen handled (the button shown down over AT-SPI) before the program is stopped,
the release sent after it was seen stopped, the program let go on well after the release;
whether the scheduler was quick or slow, a hold timed when the handlers run would then
read at least from the press handled to the program let go on.
"""

import os
import signal
import time

import pyatspi

from . import atspi
from .process import wait_for

TEMPO = 32767
WRAP = 1 << 32


def held_ms(value):
    """The hold, in milliseconds, that a press value stands for at TEMPO."""
    return TEMPO * 1000.0 / value


def now_ms():
    """The monotonic clock in milliseconds, the clock the stamps are read from."""
    return time.monotonic() * 1000.0


def apart(later, earlier):
    """later - earlier in milliseconds on a 32-bit wrapping counter (either may be a float)."""
    return (later - earlier + WRAP / 2) % WRAP - WRAP / 2


class ValueLabel:
    """The value label, read once it changes (each hold must read differently from the last)."""

    def __init__(self, label):
        self.label, self.text = label, label.name

    def next(self, timeout=10):
        """The hold the next reading stands for (ms), and when it was seen; (None, None)
        when the label does not change."""
        def changed():
            atspi.fresh(self.label)
            return self.label.name if self.label.name != self.text else None
        text = wait_for("the value label to change", changed, timeout)
        if text is None:
            return None, None
        self.text = text
        return held_ms(int(text)), now_ms()


def stopped(pid):
    with open(f"/proc/{pid}/stat") as stat:
        return stat.read().rsplit(")", 1)[1].split()[0] in ("T", "t")


class Stall:
    """One hold released while the program is stopped; all times in monotonic ms."""

    def __init__(self, hold_ms):
        self.hold_ms = hold_ms
        self.press = self.release = None  # as the pointer sent them
        self.handled = self.stopped = self.continued = None

    def valid(self, margin_ms):
        """Whether the press was seen handled before the stop, the release sent after the
        program was seen stopped, and the program stopped for margin_ms past the release."""
        return (self.handled is not None and self.stopped is not None and self.continued is not None
                and apart(self.release, self.stopped) >= 0 and apart(self.continued, self.release) >= margin_ms)

    def describe(self):
        if self.handled is None:
            return "the press was not seen handled in time"
        return (f"press handled {apart(self.handled, self.press):.0f} ms after it was sent, stopped "
                f"{apart(self.stopped, self.press):.0f} ms in, released at {apart(self.release, self.press):.0f}, "
                f"let go on at {apart(self.continued, self.press):.0f}")


def stalled_hold(pid, command1, press, release, hold_ms, stall_ms=900):
    """Presses (press(): the press's time as sent), waits for the button to show down,
    stops the program, releases hold_ms after the press (release(): the release's time
    as sent) and lets the program go on stall_ms after it stopped, and no sooner than
    100 ms after the release. The Stall, whose valid() says whether it went so."""
    stall = Stall(hold_ms)
    stall.press = press()
    try:
        seen = wait_for(None, lambda: atspi.has_state(command1, pyatspi.STATE_PRESSED), hold_ms / 1000.0 * 0.8, 0.005)
        if seen:
            stall.handled = now_ms()
            os.kill(pid, signal.SIGSTOP)
            if wait_for(None, lambda: stopped(pid), 2, 0.001):
                stall.stopped = now_ms()
        stall.release = release()
        if stall.stopped is not None:
            let_go = max(stall.stopped + stall_ms, now_ms() + 100)
            time.sleep(max(0.0, (let_go - now_ms()) / 1000.0))
    finally:
        stall.continued = now_ms()
        os.kill(pid, signal.SIGCONT)
    return stall
