"""What a recording says: onsets, ends, pitch, levels and dropouts. Needs numpy.

Recordings are mono at RATE, scaled to ±1; a recorder's reads, (frames so far, monotonic
time) each, place its samples in time.
"""

import numpy as np

from .audio import RATE


def db(x):
    return 20.0 * np.log10(np.maximum(x, 1e-12))


def level(x):
    """RMS level of x in dBFS; -240 for no samples at all."""
    return db(np.sqrt(np.mean(x ** 2))) if len(x) else -240.0


def key_frequency(key):
    return 440.0 * 2.0 ** ((key - 69) / 12.0)


def envelope(x, window=220, hop=44):
    """RMS level in dB over 5 ms windows every 1 ms; returns (start sample of each window, dB)."""
    if len(x) < window:
        return np.array([], dtype=int), np.array([])
    power = np.concatenate(([0.0], np.cumsum(x * x)))
    starts = np.arange(0, len(x) - window + 1, hop)
    rms = np.sqrt((power[starts + window] - power[starts]) / window)
    return starts, db(rms)


def running_slopes(times, levels, count):
    """Least-squares slope of every run of count consecutive points (dB per second)."""
    def sums(values):
        return np.concatenate(([0.0], np.cumsum(values)))
    st, sl, stt, stl = sums(times), sums(levels), sums(times * times), sums(times * levels)
    i = np.arange(len(times) - count + 1)
    t, l = st[i + count] - st[i], sl[i + count] - sl[i]
    tt, tl = stt[i + count] - stt[i], stl[i + count] - stl[i]
    return (count * tl - t * l) / (count * tt - t * t)


def release_start(times, levels, step=0.001):
    """When a held note's slow fade turns into the fast fall of its release, in seconds.

    A piano note fades while held, fast in its first 200 ms, and beats between its partials
    make bumps; its release falls several times faster. The release is found as the first
    sharp bend downward followed by a real fall, and placed by fitting two joined lines.
    """
    levels = np.maximum(levels, np.max(levels) - 80.0)
    # A running median keeps the bend into the release but drops short dropouts and clicks.
    half = int(0.025 / step)
    padded = np.concatenate((np.full(half, levels[0]), levels, np.full(half, levels[-1])))
    levels = np.median(np.lib.stride_tricks.sliding_window_view(padded, 2 * half + 1), axis=1)
    before, after, fall_span = int(0.15 / step), int(0.05 / step), int(0.2 / step)
    k = np.arange(before, len(times) - max(after, fall_span))
    if len(k) == 0:
        return None
    bend = running_slopes(times, levels, before)[k - before] - running_slopes(times, levels, after)[k]
    fall = levels[k] - levels[k + fall_span]
    candidates = np.nonzero((bend > 40.0) & (fall > 10.0) & (times[k] > 0.2))[0]
    if len(candidates) == 0:
        return None
    # Beats make the first bend land up to 150 ms off; the joint of the best fit does not.
    first = k[candidates[0]]
    low, high = max(first - int(0.3 / step), 0), first + int(0.2 / step)
    t, part = times[low:high], levels[low:high]
    best = None
    for joint in times[max(first - int(0.15 / step), low + 10):first + int(0.15 / step)]:
        basis = np.stack([np.ones_like(t), np.minimum(t - joint, 0), np.maximum(t - joint, 0)], 1)
        coefficients = np.linalg.lstsq(basis, part, rcond=None)[0]
        error = float(np.sum((basis @ coefficients - part) ** 2))
        if best is None or error < best[0]:
            best = (error, joint)
    return best[1]


def dropouts(x, shortest=8):
    """(start, length) of every run of at least shortest exact zeros: what an underrun leaves."""
    zero = np.concatenate(([False], x == 0.0, [False]))
    edges = np.flatnonzero(np.diff(zero.astype(np.int8)))
    starts, ends = edges[0::2], edges[1::2]
    keep = ends - starts >= shortest
    return list(zip(starts[keep].tolist(), (ends - starts)[keep].tolist()))


def longest_clean_stretch(x):
    """The longest part of x with no dropout in it, so that a gap cannot smear the pitch."""
    bounds = [0]
    for start, length in dropouts(x):
        bounds += [start, start + length]
    bounds.append(len(x))
    pieces = [(bounds[i + 1] - bounds[i], bounds[i]) for i in range(0, len(bounds), 2)]
    length, start = max(pieces)
    return x[start:start + length]


def strongest_frequency(x):
    windowed = x * np.hanning(len(x))
    size = 1 << int(np.ceil(np.log2(len(x) * 8)))
    spectrum = np.abs(np.fft.rfft(windowed, size))
    low = int(50 * size / RATE)
    k = low + int(np.argmax(spectrum[low:]))
    # A parabola through the peak and its neighbours places it between bins.
    a, b, c = np.log(spectrum[k - 1:k + 2] + 1e-20)
    shift = 0.5 * (a - c) / (a - 2 * b + c)
    return (k + shift) * RATE / size


# ---------------------------------------------------------------- a steady tone's length

def tone_level(x, period):
    """A steady tone's level at each sample, over the one period that starts there."""
    power = np.concatenate(([0.0], np.cumsum(x * x)))
    return np.sqrt(np.maximum(power[period:] - power[:-period], 0.0) / period)


def heard_span(level, first, last, period):
    """The first and last sample of the note sounding between first and last, read at half
    its level (a tone_level); None when nothing sounded there."""
    part = level[max(first, 0):last]
    if len(part) == 0 or np.max(part) < 1e-3:
        return None
    loud = np.nonzero(part > 0.5 * float(np.max(part)))[0]
    # Centred on the period each level is taken over.
    return max(first, 0) + loud[0] + period // 2, max(first, 0) + loud[-1] + period // 2


# ---------------------------------------------------------------- placing samples in time

def played_at(reads, index):
    """When sample index was played, from the reads of a recording.

    A sample was played no later than any read that returned it, less the samples that
    came after it in that read. Taking the tightest such bound among the reads of the
    next half second places a sample to within a fraction of a millisecond, and stays
    right when the recorder, starved on a busy machine, lost data earlier on.
    """
    later = reads[(reads[:, 0] > index) & (reads[:, 1] <= reads[reads[:, 0] > index][0, 1] + 0.5)]
    return float(np.min(later[:, 1] - (later[:, 0] - index) / RATE))


def lost_between(reads, first, last):
    """Seconds of sound the recorder lost between samples first and last: how much longer
    it took to play them than they last. A recorder starved on a busy machine (or a graph
    that skipped its cycles) leaves such holes, and a note recorded across one seems short."""
    return played_at(reads, last) - played_at(reads, first) - (last - first) / RATE


def index_at(reads, when):
    """The sample played at a given time, from the reads around it."""
    guess = reads[np.argmin(np.abs(reads[:, 1] - when))]
    index = int(guess[0] - (guess[1] - when) * RATE)
    for _ in range(3):
        if index < 0 or index >= reads[-1, 0]:
            return index
        index += int(round((when - played_at(reads, index)) * RATE))
    return index


def onsets(recorder, pressed, threshold=0.1, look=0.3, before=0.02):
    """Delay from each press to the first sample above threshold x the note's peak; None if silent."""
    x, reads = recorder.recorded()
    delays = []
    for at in pressed:
        first = index_at(reads, at - before) if len(reads) else -1
        window = x[max(first, 0):first + int(look * RATE)]
        peak = float(np.max(np.abs(window))) if len(window) else 0.0
        if first < 0 or first + int(look * RATE) > len(x) or peak < 1e-3:
            delays.append(None)
            continue
        index = first + int(np.argmax(np.abs(window) > threshold * peak))
        delays.append(played_at(reads, index) - at)
    return delays


def gaps_inside_notes(recorder, pressed, hold):
    """Runs of exact zeros between each note's onset and its release: what underruns leave.
    Returns the notes heard and the gaps' lengths in ms."""
    x, reads = recorder.recorded()
    found, notes = [], 0
    for at, delay in zip(pressed, onsets(recorder, pressed)):
        if delay is None:
            continue
        notes += 1
        begin = index_at(reads, at + delay + 0.01)
        stop = index_at(reads, at + hold)
        found += [length / RATE * 1000.0 for _, length in dropouts(x[begin:stop])]
    return notes, found


def heard_notes(recorder, holds, period, before=0.02):
    """For each (down, up) of a steady tone of that period: press to onset, release to the
    end heard, and the length heard, in seconds, all read at half the tone's level; None
    where nothing sounded."""
    x, reads = recorder.recorded()
    level = tone_level(x, period)
    found = []
    for down, up in holds:
        first, last = index_at(reads, down - before), index_at(reads, up + 0.1)
        span = heard_span(level, first, last, period) if 0 <= first < last < len(level) else None
        if span is None:
            found.append(None)
            continue
        onset, offset = span
        found.append((played_at(reads, onset) - down, played_at(reads, offset) - up, (offset - onset) / RATE))
    return found
