"""A soundfont whose one preset (bank 0, program 0) is a steady looped tone that starts
and stops within about a millisecond: in a recording of it, the length of a note is the
length it was heard, to a fraction of a millisecond, with no piano attack or fade to
guess through (sound.tone_level and sound.heard_span with PERIOD read it).

  python3 -m live.fonts OUT.sf2 [--release-ms MS]     (from tests/support)

Every key plays the same tone (FREQUENCY Hz: 20 samples a period at 44.1 kHz).
"""

import argparse
import math
import struct

RATE = 44100
PERIOD = 20
FREQUENCY = RATE / PERIOD
ROOT_KEY = 60


def chunk(tag, data):
    padded = data + (b"\0" if len(data) % 2 else b"")
    return tag + struct.pack("<I", len(data)) + padded


def listed(kind, *chunks):
    body = kind + b"".join(chunks)
    return b"LIST" + struct.pack("<I", len(body)) + body


def name(text):
    return text.encode().ljust(20, b"\0")[:20]


def timecents(seconds):
    return int(round(1200 * math.log2(seconds)))


def steady_tone_font(release_ms=1.0, amplitude=0.2):
    loop_start, loop_end = 2000, 4000  # 100 whole periods, so the loop joins seamlessly
    samples = [int(round(amplitude * 32767 * math.sin(2 * math.pi * i / PERIOD))) for i in range(loop_end)]
    sample_data = struct.pack(f"<{len(samples) + 46}h", *samples, *([0] * 46))

    generators = [  # (operator, amount); sampleID last, as the format wants
        (34, timecents(0.001)),             # attackVolEnv: 1 ms
        (38, timecents(release_ms / 1000.0)),  # releaseVolEnv
        (54, 1),                            # sampleModes: loop while held
        (58, ROOT_KEY),                     # overridingRootKey
        (53, 0),                            # sampleID
    ]
    igen = b"".join(struct.pack("<Hh", op, amount) for op, amount in generators) + struct.pack("<Hh", 0, 0)
    ibag = struct.pack("<HH", 0, 0) + struct.pack("<HH", len(generators), 0)
    inst = name("Steady") + struct.pack("<H", 0) + name("EOI") + struct.pack("<H", 1)
    pgen = struct.pack("<Hh", 41, 0) + struct.pack("<Hh", 0, 0)  # instrument 0
    pbag = struct.pack("<HH", 0, 0) + struct.pack("<HH", 1, 0)
    phdr = (name("Steady") + struct.pack("<HHHIII", 0, 0, 0, 0, 0, 0)
            + name("EOP") + struct.pack("<HHHIII", 0, 0, 1, 0, 0, 0))
    modulator_end = b"\0" * 10
    shdr = (name("Steady") + struct.pack("<IIIIIBbHH", 0, len(samples), loop_start, loop_end, RATE, ROOT_KEY, 0, 0, 1)
            + name("EOS") + struct.pack("<IIIIIBbHH", 0, 0, 0, 0, 0, 0, 0, 0, 0))

    info = listed(b"INFO", chunk(b"ifil", struct.pack("<HH", 2, 1)), chunk(b"isng", b"EMU8000\0"),
                  chunk(b"INAM", b"Steady tone\0"))
    sdta = listed(b"sdta", chunk(b"smpl", sample_data))
    pdta = listed(b"pdta", chunk(b"phdr", phdr), chunk(b"pbag", pbag), chunk(b"pmod", modulator_end),
                  chunk(b"pgen", pgen), chunk(b"inst", inst), chunk(b"ibag", ibag),
                  chunk(b"imod", modulator_end), chunk(b"igen", igen), chunk(b"shdr", shdr))
    body = b"sfbk" + info + sdta + pdta
    return b"RIFF" + struct.pack("<I", len(body)) + body


def write(path, release_ms=1.0):
    with open(path, "wb") as out:
        out.write(steady_tone_font(release_ms))
    return path


if __name__ == "__main__":
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("out")
    parser.add_argument("--release-ms", type=float, default=1.0)
    arguments = parser.parse_args()
    write(arguments.out, arguments.release_ms)
