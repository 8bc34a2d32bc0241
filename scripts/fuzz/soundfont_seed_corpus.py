#!/usr/bin/env python3
"""Writes the soundfont reader's seed corpus into a directory: the installed General
MIDI fonts with their sample data cut to a few bytes (the reader never looks at it), a
small font built here, cases of that font broken in the ways damage takes, and the
regression inputs kept with the tests. Nothing is downloaded.

Usage: soundfont_seed_corpus.py OUTPUT_DIRECTORY [REGRESSION_INPUTS_DIRECTORY]
"""
import glob
import os
import struct
import sys

SAMPLE_BYTES = 64


def chunk(tag, body):
    return tag + struct.pack('<I', len(body)) + body + (b'\0' if len(body) % 2 else b'')


def riff(chunks):
    body = b'sfbk' + b''.join(chunks)
    return b'RIFF' + struct.pack('<I', len(body)) + body


def top_level_chunks(data):
    """(tag, list type, whole chunk) of each top-level chunk of a RIFF file."""
    offset = 12
    while offset + 12 <= len(data):
        size = struct.unpack_from('<I', data, offset + 4)[0]
        end = offset + 8 + size + (size & 1)
        yield data[offset:offset + 4], data[offset + 8:offset + 12], data[offset:end]
        offset = end


def with_few_samples(path):
    """The font with its sample data cut to a few bytes; None when it is no SF2."""
    with open(path, 'rb') as font:
        header = font.read(12)
        if header[:4] != b'RIFF' or header[8:] != b'sfbk':
            return None
        chunks = []
        while True:
            head = font.read(12)
            if len(head) < 12:
                break
            size = struct.unpack_from('<I', head, 4)[0]
            if head[8:] == b'sdta':
                font.seek(size - 4 + (size & 1), os.SEEK_CUR)
                chunks.append(chunk(b'LIST', b'sdta' + chunk(b'smpl', bytes(SAMPLE_BYTES))))
            else:
                chunks.append(head + font.read(size - 4 + (size & 1)))
    return riff(chunks)


def name(text):
    return text.encode().ljust(20, b'\0')


def small_font(instrument_count=3, shared_zones=False, zones=2):
    """Preset 0 (bank 0) plays every instrument; preset 1 the first. With shared_zones,
    the piano plays every second instrument, each of which names the same zones (the
    ones between stand for nothing)."""
    presets = [(b'Piano', 0, 0), (b'Strings', 1, 1), (b'EOP', 0, 2)]
    phdr = b''.join(name(n.decode()) + struct.pack('<HHHIII', program, 0, bag, 0, 0, 0)
                    for n, program, bag in presets)
    played = range(0, instrument_count, 2 if shared_zones else 1)
    pgen_piano = b''.join(struct.pack('<HH', 41, i) for i in played)
    pgen = struct.pack('<HH', 48, 100) + pgen_piano + struct.pack('<HH', 41, 0) + struct.pack('<HH', 0, 0)
    pbag = struct.pack('<HHHHHH', 0, 0, 1 + len(played), 0, 2 + len(played), 0)
    pmod = bytes(10)
    inst, ibag, igen = b'', b'', b''
    for i in range(instrument_count):
        first = (i % 2) * zones if shared_zones else i * zones
        inst += name('Instrument %d' % i) + struct.pack('<H', first)
    bags = zones if shared_zones else instrument_count * zones
    inst += name('EOI') + struct.pack('<H', bags)
    for bag in range(bags + 1):
        ibag += struct.pack('<HH', 2 * bag, 0)
    for bag in range(bags):
        igen += struct.pack('<HHHH', 43, 0x7F00, 53, 0)
    igen += struct.pack('<HH', 0, 0)
    imod = bytes(10)
    shdr = name('Sample') + struct.pack('<IIIIIBbHH', 0, 16, 2, 14, 44100, 60, 0, 0, 1)
    shdr += name('EOS') + bytes(26)
    tables = b''.join(chunk(tag, body) for tag, body in [
        (b'phdr', phdr), (b'pbag', pbag), (b'pmod', pmod), (b'pgen', pgen), (b'inst', inst),
        (b'ibag', ibag), (b'imod', imod), (b'igen', igen), (b'shdr', shdr)])
    return riff([chunk(b'LIST', b'INFO' + chunk(b'ifil', struct.pack('<HH', 2, 1))),
                 chunk(b'LIST', b'sdta' + chunk(b'smpl', bytes(SAMPLE_BYTES))),
                 chunk(b'LIST', b'pdta' + tables)])


def damaged(font):
    """The ways a font breaks: cut short, a size field wrong, a table's length off."""
    yield 'cut_short', font[:len(font) * 2 // 3]
    yield 'riff_size_too_large', font[:4] + struct.pack('<I', 0xFFFFFFF0) + font[8:]
    pdta = font.rindex(b'pdta') - 8
    yield 'tables_size_too_large', font[:pdta + 4] + struct.pack('<I', 0xFFFFFFE4) + font[pdta + 8:]
    pgen = font.index(b'pgen')
    size = struct.unpack_from('<I', font, pgen + 4)[0]
    yield 'record_size_off', font[:pgen + 4] + struct.pack('<I', size - 2) + font[pgen + 8:]


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    seeds = {}
    for path in sorted(glob.glob('/usr/share/sounds/sf2/*.sf2') + glob.glob('/usr/share/sounds/sf3/*.sf3')):
        font = with_few_samples(os.path.realpath(path))
        if font:
            seeds['installed_' + os.path.basename(os.path.realpath(path))] = font
    seeds['small.sf2'] = small_font()
    seeds['small_shared_zones.sf2'] = small_font(instrument_count=4, shared_zones=True)
    for what, font in damaged(small_font()):
        seeds['small_%s.sf2' % what] = font
    if len(sys.argv) == 3:
        for path in sorted(glob.glob(os.path.join(sys.argv[2], '*'))):
            with open(path, 'rb') as kept:
                seeds['regression_' + os.path.basename(path)] = kept.read()
    for file_name, data in seeds.items():
        with open(os.path.join(out, file_name), 'wb') as seed:
            seed.write(data)
    print('%d seeds in %s' % (len(seeds), out))


if __name__ == '__main__':
    main()
