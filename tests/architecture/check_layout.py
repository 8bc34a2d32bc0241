#!/usr/bin/env python3
"""Fails when code under src/ reaches across the house in a way it is not drawn.

Every folder under src/ is one role. A file may include its own folder's headers and
those of the folders its role is allowed to use below; Qt, FluidSynth and libpulse
each stay in the one room that speaks to them; the build, not the preprocessor, picks
platform code.
"""
import pathlib
import re
import sys

# Which rooms each room may include from. The arrows point inward only.
ALLOWED = {
    "app": {"window", "synth", "winmm", "midi", "clock"},
    "window": {"tracker", "judgement", "pitch"},
    "tracker": {"judgement", "pitch", "midi", "clock"},
    "synth": {"midi", "audio", "soundfont", "platform"},
    "audio": {"platform"},
    "winmm": {"midi"},
    "judgement": set(),
    "pitch": set(),
    "midi": set(),
    "clock": set(),
    "soundfont": set(),
    "platform": set(),
}

# System headers that only one room may use, by the start of their path.
OWNED_HEADERS = [
    (re.compile(r"^Q[A-Za-z]*(/|$)|^qt[a-z]*/"), {"window", "app"}, "Qt"),
    (re.compile(r"^fluidsynth"), {"synth"}, "FluidSynth"),
    (re.compile(r"^pulse/"), {"audio"}, "libpulse"),
]

LOCAL_INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
SYSTEM_INCLUDE = re.compile(r"^\s*#\s*include\s+<([^>]+)>", re.M)
PLATFORM_CONDITION = re.compile(r"^\s*#\s*(if|ifdef|ifndef|elif)\b.*\b(_WIN32|_WIN64|__linux__|__unix__|__APPLE__|Q_OS_\w+)", re.M)


def check(src: pathlib.Path) -> list[str]:
    faults = []
    rooms = {p.name for p in src.iterdir() if p.is_dir()}
    for room in sorted(rooms - ALLOWED.keys()):
        faults.append(f"src/{room}/ is a room with no entry in the table of allowed arrows")
    for path in sorted(src.rglob("*")):
        if path.suffix not in {".h", ".cpp"}:
            continue
        relative = path.relative_to(src)
        if len(relative.parts) < 2:
            faults.append(f"src/{relative}: code outside any room")
            continue
        room = relative.parts[0]
        text = path.read_text(encoding="utf-8")
        for included in LOCAL_INCLUDE.findall(text):
            target = included.split("/", 1)[0] if "/" in included else room
            if target != room and target not in ALLOWED.get(room, set()):
                faults.append(f"src/{relative}: {room} may not include {included}")
        for included in SYSTEM_INCLUDE.findall(text):
            for pattern, owners, what in OWNED_HEADERS:
                if pattern.search(included) and room not in owners:
                    faults.append(f"src/{relative}: {what} header <{included}> outside {', '.join(sorted(owners))}")
        for match in PLATFORM_CONDITION.finditer(text):
            faults.append(f"src/{relative}: platform chosen by the preprocessor ({match.group(0).strip()})")
    return faults


def main() -> int:
    src = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parents[2] / "src")
    faults = check(src)
    for fault in faults:
        print(fault)
    if not faults:
        print(f"every include under {src} follows the house's arrows")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
