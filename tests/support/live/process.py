"""Starting and ending the processes of a run, and waiting for what they do.

Every process started through start() is noted, and end_all() ends each by its id,
the last started first; none outlives the harness, which a parent-death signal makes
sure of even when the harness itself is killed.
"""

import ctypes
import os
import shutil
import signal
import subprocess
import time

_libc = ctypes.CDLL(None, use_errno=True)
_PR_SET_PDEATHSIG = 1

started = []


class Missing(Exception):
    """A tool the run needs is not installed."""


def require_tools(group, *tools):
    """Raises Missing naming the first tool that is not on PATH and the group of
    scripts/install-deps.sh that brings it."""
    for tool in tools:
        if not shutil.which(tool):
            raise Missing(f"missing {tool} (scripts/install-deps.sh {group})")


def realtime(priority=10):
    """A command prefix that runs a tool of the test's own machinery (the input it sends,
    its display server, its recorder) at a real-time priority where the run may (root),
    so that a busy machine delays the program under test and not the yardstick; empty
    elsewhere."""
    return ["chrt", "--fifo", str(priority)] if os.geteuid() == 0 and shutil.which("chrt") else []


def _die_with_parent():
    _libc.prctl(_PR_SET_PDEATHSIG, signal.SIGKILL)


def _output(log, mode="ab"):
    if log is None:
        return subprocess.DEVNULL
    if isinstance(log, (str, os.PathLike)):
        return open(log, mode)
    return log


def start(argv, env=None, log=None, stdout=None, cwd=None, stdin=None, text=False):
    """Starts argv with nothing on its standard input unless stdin is given (such as
    subprocess.PIPE). log (a path, appended to, or an open file) takes its standard error,
    and its standard output unless stdout is given (a path, a file or subprocess.PIPE)."""
    error = _output(log)
    output = _output(stdout, "wb") if stdout is not None else error
    process = subprocess.Popen(argv, stdin=subprocess.DEVNULL if stdin is None else stdin, stdout=output,
                               stderr=error, env=env, cwd=cwd, text=text, preexec_fn=_die_with_parent)
    for given, opened in ((log, error), (stdout, output)):
        if isinstance(given, (str, os.PathLike)):
            opened.close()
    started.append(process)
    return process


def end(process, grace=5):
    """Ends one process started here, by its id: asked first, killed if it lingers."""
    if process is None:
        return
    if process.poll() is None:
        try:
            process.terminate()
            process.wait(timeout=grace)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
    if process in started:
        started.remove(process)


def kill(process):
    """Ends a process at once, as a crash does, without telling anyone."""
    if process.poll() is None:
        process.send_signal(signal.SIGKILL)
        process.wait(timeout=5)
    if process in started:
        started.remove(process)


def end_all():
    """Ends everything still running that was started here, the last started first."""
    while started:
        end(started[-1])


def exit_status(process, timeout=10):
    """The process's exit status, or None while it still runs after the timeout."""
    try:
        return process.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        return None


def run(argv, timeout=10, env=None, **kwargs):
    """Runs a short command to its end (bounded), its output captured as text."""
    return subprocess.run(argv, stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=timeout,
                          env=env, **kwargs)


def answers(argv, env=None, timeout=2):
    """Whether a short command succeeds within the timeout."""
    try:
        return run(argv, timeout=timeout, env=env).returncode == 0
    except subprocess.TimeoutExpired:
        return False


def wait_for(what, probe, timeout, interval=0.05):
    """Polls probe until it returns something truthy, which it returns; None after the
    timeout (said on standard output when what names the wait)."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            value = probe()
        except Exception:  # the bus, the socket or the window may not be there yet
            value = None
        if value:
            return value
        if time.monotonic() > deadline:
            if what:
                print(f"  (gave up waiting for {what} after {timeout} s)", flush=True)
            return None
        time.sleep(interval)


def cpu_seconds(pid):
    """User and system time of a process and all its threads so far."""
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def context_switches(pid):
    """Voluntary and involuntary switches of every thread: about one per wakeup."""
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/status") as status:
                for line in status:
                    if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                        total += int(line.split()[-1])
        except FileNotFoundError:
            continue
    return total


def cpu_waits(pids):
    """How long each ordinary (not real-time) thread of these processes has spent ready to
    run but waiting for a CPU (the scheduler's run delay), by thread: what a busy machine
    adds to a program's response, apart from what the program does itself. Real-time
    threads are left out: they wait microseconds each time, but wake hundreds of times a
    second."""
    waits = {}
    for pid in pids:
        try:
            tasks = os.listdir(f"/proc/{pid}/task")
        except FileNotFoundError:
            continue
        for task in tasks:
            try:
                with open(f"/proc/{pid}/task/{task}/stat") as stat:
                    if int(stat.read().rsplit(")", 1)[1].split()[38]) != 0:  # policy: not SCHED_OTHER
                        continue
                with open(f"/proc/{pid}/task/{task}/schedstat") as stat:
                    waits[(pid, task)] = int(stat.read().split()[1]) / 1e9
            except (FileNotFoundError, IndexError, ValueError):
                continue
    return waits


def longest_wait(before, after):
    """The longest any one thread waited for a CPU between two cpu_waits."""
    return max((seconds - before.get(thread, 0.0) for thread, seconds in after.items()), default=0.0)


def thread_policies(pid):
    """Each thread's name and scheduling: where the real-time priority went."""
    names = {0: "normal", 1: "FIFO", 2: "RR", 3: "batch", 5: "idle"}
    found = []
    for task in sorted(os.listdir(f"/proc/{pid}/task"), key=int):
        try:
            with open(f"/proc/{pid}/task/{task}/stat") as stat:
                text = stat.read()
        except FileNotFoundError:
            continue
        name = text[text.index("(") + 1:text.rindex(")")]
        fields = text.rsplit(")", 1)[1].split()
        policy, priority, nice = int(fields[38]), int(fields[37]), int(fields[16])
        kind = names.get(policy, str(policy))
        found.append(f"{name}{' (main)' if int(task) == pid else ''}: "
                     + (f"{kind} {priority}" if policy in (1, 2) else f"{kind}, nice {nice}"))
    return "; ".join(found)
