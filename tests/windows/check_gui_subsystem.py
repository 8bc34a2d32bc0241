#!/usr/bin/env python3
"""Checks that each Windows exe given, or each exe inside a zip given, is built for the
GUI subsystem: a console-subsystem exe opens a console window beside the tool's own
whenever it is started from Explorer or the Start menu.

Usage: check_gui_subsystem.py EXE_OR_ZIP...
"""
import struct
import sys
import zipfile

SUBSYSTEMS = {2: "GUI", 3: "console"}
GUI = 2


def subsystem(data: bytes) -> int:
    """The Subsystem field of a PE image's optional header."""
    if data[:2] != b"MZ":
        raise ValueError("no MZ header")
    (pe_offset,) = struct.unpack_from("<I", data, 0x3C)
    if data[pe_offset:pe_offset + 4] != b"PE\0\0":
        raise ValueError("no PE signature")
    optional = pe_offset + 4 + 20  # the signature, then the COFF file header
    (magic,) = struct.unpack_from("<H", data, optional)
    if magic not in (0x10B, 0x20B):  # PE32, PE32+
        raise ValueError(f"unknown optional header magic {magic:#x}")
    # At the same offset in PE32 and PE32+: the fields before it differ only after it.
    (value,) = struct.unpack_from("<H", data, optional + 68)
    return value


def images(path: str):
    if path.endswith(".zip"):
        with zipfile.ZipFile(path) as archive:
            names = [name for name in archive.namelist() if name.lower().endswith(".exe")]
            if not names:
                raise ValueError(f"{path}: no exe inside")
            for name in names:
                yield f"{path}:{name}", archive.read(name)
    else:
        with open(path, "rb") as file:
            yield path, file.read()


def main() -> int:
    if len(sys.argv) < 2:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    failed = False
    for path in sys.argv[1:]:
        for name, data in images(path):
            value = subsystem(data)
            print(f"{name}: subsystem {value} ({SUBSYSTEMS.get(value, 'other')})")
            failed |= value != GUI
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
