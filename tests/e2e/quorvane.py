"""The program's window as a user meets it, for the end-to-end scenarios: where its
controls are and what they are called, how a user picks a pitch and holds the press
button, and what a hold must sound like and be judged as.
"""

import os
import re
import sys
import time

import numpy as np
import pyatspi

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))

from live import sound  # noqa: E402
from live.atspi import application, centre, combo_list, combo_text, extents, find, fresh  # noqa: E402
from live.audio import RATE  # noqa: E402
from live.display import visible_windows  # noqa: E402
from live.process import realtime, run, wait_for  # noqa: E402

TEMPO = 120
WINDOW_SIZE = (466, 281)

# Pixel rectangles (left, top, width, height) of the client area, from the twips of the design.
LAYOUT = {
    "Command1": (32, 16, 129, 33),
    "Picture1": (32, 112, 321, 145),
    "Combo1": (176, 24, 137, 20),
    "Option1": (360, 24, 97, 25),
    "Option2": (360, 56, 105, 41),
    "Text1": (176, 64, 137, 18),
    "Command2": (32, 64, 129, 17),
    "VScroll1": (296, 64, 17, 17),
    "Label2": (368, 136, 73, 73),
}
# How each control is found on the accessibility bus: role and name.
ACCESSIBLE = {
    "Command1": (pyatspi.ROLE_PUSH_BUTTON, "押し続けながら音の長さを知る"),
    "Picture1": (None, "判定結果"),
    "Combo1": (pyatspi.ROLE_COMBO_BOX, None),
    "Option1": (pyatspi.ROLE_RADIO_BUTTON, "イタリア語"),
    "Option2": (pyatspi.ROLE_RADIO_BUTTON, "英語"),
    "Text1": (pyatspi.ROLE_TEXT, "テンポ"),
    "Command2": (pyatspi.ROLE_PUSH_BUTTON, "テンポを変える"),
    "VScroll1": (pyatspi.ROLE_SCROLL_BAR, "テンポを増減"),
}
VALUE_LABEL_DESCRIPTION = "押した長さの値"
# Radio buttons report only their clickable part, which lies inside the control.
CONTAINED_ONLY = {"Option1", "Option2"}

OPEN_FAILURE_TEXT = "MIDI出力デバイスが開けません。"
FIRST_LINE = "クリックされた長さはテンポ"
NOTE_NAMES = [
    (7, "４小節全音符"), (15, "３小節全音符"), (30, "２小節全音符"), (60, "全音符"),
    (90, "付点全音符"), (120, "２分音符"), (180, "付点２分音符"), (240, "４分音符"),
    (360, "付点４分音符"), (480, "８分音符"), (720, "付点８分音符"), (960, "１６分音符"),
    (1440, "付点１６分音符"), (1920, "３２分音符"),
]


def round_half_even(x):
    return int(round(x))  # Python rounds halves to the even neighbour


def press_value(tempo, milliseconds):
    return round_half_even(tempo / (milliseconds / 1000.0))


def note_name(value):
    for threshold, name in NOTE_NAMES:
        if threshold >= value:
            return name
    return None


def find_window(test, program):
    """The program's window on the display and its controls on the accessibility bus:
    (X window, application, frame, controls by name). Each must be there."""
    windows = wait_for("the Quorvane window", lambda: visible_windows("Quorvane"), 20)
    test.require("window titled Quorvane is shown", bool(windows),
                 f"{len(windows or [])} visible window(s) of that name; exit status {program.process.poll()}")
    app = wait_for("the program on the accessibility bus", lambda: application(program.pid), 15)
    test.require("program is on the accessibility bus", app is not None)
    frame = wait_for("the window on the accessibility bus", lambda: find(app, name="Quorvane"), 10)
    test.require("accessible window named Quorvane", frame is not None)
    return windows[0], app, frame


def value_label(frame):
    return find(frame, pyatspi.ROLE_LABEL, description=VALUE_LABEL_DESCRIPTION)


def pick_pitch(test, combo, name):
    """Opens the drop-down with a click on its arrow and clicks the entry, as a user would."""
    box = extents(combo)
    run(["xdotool", "mousemove", str(box[0] + box[2] - 8), str(box[1] + box[3] // 2), "click", "1"])
    popup = wait_for("the pitch list to drop down", lambda: (lambda b: b if b[3] > 0 else None)(
        extents(combo_list(combo))), 5)
    test.require(f"pitch list drops down for {name}", popup is not None)
    for _ in range(12):
        entry = find(combo_list(combo), pyatspi.ROLE_LIST_ITEM, name)
        if entry is None:
            test.require(f"pitch list holds {name}", False)
        item = extents(entry)
        if popup[1] <= item[1] and item[1] + item[3] <= popup[1] + popup[3]:
            break
        # Scroll the list towards the entry with the mouse wheel over the list.
        button = "5" if item[1] > popup[1] else "4"
        run(["xdotool", "mousemove", *map(str, centre(popup)), "click", button])
        time.sleep(0.1)
    else:
        test.require(f"{name} scrolled into view", False, f"entry at {item}, list at {popup}")
    run(["xdotool", "mousemove", *map(str, centre(item)), "click", "1"])
    shown = wait_for(f"the combo to show {name}", lambda: combo_text(combo) == name, 3)
    test.require(f"picked {name} with the mouse", bool(shown), f"combo shows {combo_text(combo)!r}")


def hold_button(box, seconds):
    """Holds the mouse button on the control for a known time, in one xdotool process.
    Returns when the mouse-down command started and what xdotool took beyond the hold."""
    x, y = centre(box)
    run(["xdotool", "mousemove", str(x), str(y)])
    time.sleep(0.3)
    begun = time.monotonic()
    # The hold's yardstick: sent on time however busy the machine is.
    run([*realtime(), "xdotool", "mousedown", "1", "sleep", str(seconds), "mouseup", "1"], timeout=seconds + 10)
    return begun, time.monotonic() - begun - seconds


def changed_label(label2, previous, timeout=3):
    """The value label's text once it differs from previous; None if it does not."""
    return wait_for("the value label to change",
                    lambda: (lambda n: n if n != previous else None)(fresh(label2).name), timeout)


def analyse_hold(test, recorder, label, pressed_at, hold, key, waited=0.0):
    """Checks that the key sounded from the press for about the hold, and then stopped.
    waited: the longest a thread of the program or the display was kept waiting for a CPU
    (a busy machine's share of any lateness, added to the bounds of time)."""
    time.sleep(1.6)  # the release tail and the silence after it
    x, start = recorder.samples()
    origin = int((pressed_at - 0.3 - start) * RATE)
    end = int((pressed_at + hold + 1.5 - start) * RATE)
    if origin < 0 or end > len(x):
        test.check(f"{label}: recording covers the hold", False,
                   f"recorded {len(x) / RATE:.2f} s, needed {origin / RATE:.2f}..{end / RATE:.2f} s")
        return None
    part = x[origin:end]
    peak = float(np.max(np.abs(part)))
    if not test.check(f"{label}: something sounded", peak > 1e-3, f"peak {sound.db(peak):.1f} dBFS"):
        return None
    onset_index = int(np.argmax(np.abs(part) > 0.1 * peak))
    onset = (origin + onset_index) / RATE + start
    latency = onset - pressed_at
    before = part[:max(onset_index - int(0.005 * RATE), 1)]
    test.check(f"{label}: silent before the press", sound.level(before) < sound.db(peak) - 60,
               f"{sound.level(before):.1f} dBFS before, peak {sound.db(peak):.1f} dBFS")
    test.check(f"{label}: sound starts with the press", -0.005 <= latency <= 0.1 + waited,
               f"onset {latency * 1000:.1f} ms after the mouse-down command started; {waited * 1000:.1f} ms waited")

    starts, levels = sound.envelope(part[onset_index:])
    times = starts / RATE
    peak_level = float(np.max(levels))
    sounding = sound.release_start(times, levels)
    if not test.check(f"{label}: the note is released", sounding is not None,
                      "" if sounding is not None else "found no fast fall of the level"):
        return None
    # A hole the recorder left (a busy machine starving it) shortens what it heard: said
    # beside the length, so that a short note is told from a short recording.
    reads = recorder.recorded()[1]
    first = origin + onset_index
    lost = sound.lost_between(reads, first, min(first + int(sounding * RATE), len(x) - 1))
    if not test.check(f"{label}: sounds about as long as the hold", abs(sounding - hold) <= 0.04 + waited,
                      f"sounded {sounding * 1000:.1f} ms for a hold of {hold * 1000:.0f} ms; the recording "
                      f"lost {lost * 1000:.1f} ms meanwhile; the program or the display waited "
                      f"{waited * 1000:.1f} ms for a CPU"):
        print("  level (ms after onset: dB): " + " ".join(
            f"{t * 1000:.0f}:{level:.0f}" for t, level in zip(times[::20], levels[::20])
            if t < hold + 0.5))

    tail = np.nonzero((times > sounding) & (levels < peak_level - 60))[0]
    tail_end = times[tail[0]] if len(tail) else float("inf")
    test.check(f"{label}: release tail dies away", tail_end - sounding <= 1.0,
               f"60 dB down {(tail_end - sounding) * 1000:.0f} ms after the release began")
    after = part[onset_index + int((sounding + 1.0) * RATE):]
    after_level = sound.level(after)
    test.check(f"{label}: silence afterwards", len(after) > RATE // 10 and after_level < sound.db(peak) - 60,
               f"{after_level:.1f} dBFS over the {len(after) / RATE:.2f} s from 1 s after the release")

    steady = part[onset_index + int(0.03 * RATE):onset_index + int((sounding - 0.01) * RATE)]
    gaps = sound.dropouts(steady)
    if gaps:
        print(f"  {label}: {len(gaps)} dropout(s) mid-note, longest "
              f"{max(length for _, length in gaps) / RATE * 1000:.1f} ms; pitch taken without them")
    frequency = sound.strongest_frequency(sound.longest_clean_stretch(steady))
    expected = sound.key_frequency(key)
    # Neighbouring keys lie 100 cents away; the piano's chorus and beats move the peak a little.
    cents = 1200.0 * np.log2(frequency / expected)
    test.check(f"{label}: pitch is key {key}", abs(cents) <= 20.0,
               f"strongest {frequency:.2f} Hz, expected {expected:.2f} Hz ({cents:+.1f} cents)")
    return {"pressed_at": pressed_at - start, "latency": latency, "sounding": sounding,
            "frequency": frequency, "peak_dbfs": sound.db(peak), "tail": tail_end - sounding}


def check_verdict(test, label2, picture1, hold, measured, previous, latency=None):
    """The value label and the output area after a hold: the press value the hold gives,
    agreeing with the length that sounded, and the note it is named as."""
    label = changed_label(label2, previous) or fresh(label2).name
    # The program times the hold from when it handles the press: on a busy machine the
    # press may be handled late, which the sound's late onset shows, and the hold it
    # measures is then shorter by as much (5 ms of the onset is xdotool and the audio).
    handled_late = max(0.0, latency - 0.005) if latency is not None else 0.0
    lowest = press_value(TEMPO, (hold + 0.035) * 1000)
    highest = press_value(TEMPO, (hold - 0.003 - handled_late) * 1000)
    digits = re.fullmatch(r" (\d+)", label or "")
    value = int(digits.group(1)) if digits else None
    test.check(f"hold {hold:.2f} s: value label is a blank and the press value",
               value is not None and lowest <= value <= highest,
               f"label {label!r}, expected ' {lowest}'..' {highest}'")
    if value is not None and measured is not None:
        implied = 120.0 / value
        test.check(f"hold {hold:.2f} s: press value agrees with the sound",
                   abs(implied - measured) <= 0.04,
                   f"value {value} means {implied * 1000:.0f} ms, sounded {measured * 1000:.0f} ms")
    expected_name = note_name(value if value is not None else press_value(TEMPO, hold * 1000))
    expected_lines = [FIRST_LINE, f" {TEMPO}でだいたい{expected_name}の長さです。"]
    text = fresh(picture1).description
    lines = text.replace("\r\n", "\n").split("\n")
    while lines and lines[-1] == "":
        lines.pop()
    test.check(f"hold {hold:.2f} s: output area shows the verdict", lines == expected_lines,
               f"shows {text!r}, expected {chr(10).join(expected_lines)!r}")
    return label
