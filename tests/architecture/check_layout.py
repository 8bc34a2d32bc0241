#!/usr/bin/env python3
"""Fails when code under src/ reaches across the house in a way it is not drawn.

Every folder under src/ is one role, and so is each backend's folder inside audio/. A
file may include its own room's headers and those of the rooms its role is allowed to
use below; Qt, FluidSynth, libpulse and libpipewire each stay in the rooms that speak
to them, also through the headers a file includes (its include closure); the build,
not the preprocessor, picks platform code.
"""
import pathlib
import re
import sys

# Which rooms each room may include from. The arrows point inward only.
ALLOWED = {
    "app": {"desktop", "window", "synth", "winmm", "midi", "clock"},
    "desktop": {"window", "platform"},
    "window": {"tracker", "judgement", "pitch"},
    "tracker": {"judgement", "pitch", "midi", "clock"},
    "synth": {"midi", "audio", "audio/pulse", "audio/pipewire", "soundfont", "platform"},
    "audio": set(),
    "audio/pulse": {"audio", "platform"},
    "audio/pipewire": {"audio", "platform"},
    "winmm": {"midi"},
    "judgement": set(),
    "pitch": set(),
    "midi": set(),
    "clock": set(),
    "soundfont": set(),
    "platform": set(),
}

# System headers that only some rooms may see, by the start of their path.
OWNED_HEADERS = [
    (re.compile(r"^Q[A-Za-z]*(/|$)|^qt[a-z]*/"), {"desktop", "window", "app"}, "Qt"),
    (re.compile(r"^fluidsynth"), {"synth"}, "FluidSynth"),
    (re.compile(r"^pulse/"), {"audio/pulse"}, "libpulse"),
    (re.compile(r"^(pipewire|spa)/"), {"audio/pipewire"}, "libpipewire"),
]

LOCAL_INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
SYSTEM_INCLUDE = re.compile(r"^\s*#\s*include\s+<([^>]+)>", re.M)
PLATFORM_CONDITION = re.compile(r"^\s*#\s*(if|ifdef|ifndef|elif)\b.*\b(_WIN32|_WIN64|__linux__|__unix__|__APPLE__|Q_OS_\w+)", re.M)


def room_of(relative: pathlib.PurePath) -> str:
    """The room a file under src/ belongs to: a backend's folder, or the top folder."""
    nested = "/".join(relative.parts[:2])
    return nested if len(relative.parts) > 2 and nested in ALLOWED else relative.parts[0]


class Source:
    def __init__(self, src: pathlib.Path):
        self.src = src
        self.texts = {}

    def text(self, relative: pathlib.PurePath) -> str:
        if relative not in self.texts:
            self.texts[relative] = (self.src / relative).read_text(encoding="utf-8")
        return self.texts[relative]

    def resolve(self, including: pathlib.PurePath, included: str):
        """The file under src/ a quoted include names, or None for a file elsewhere."""
        for candidate in (pathlib.PurePath(included), including.parent / included):
            if (self.src / candidate).is_file():
                return candidate
        return None

    def closure(self, start: pathlib.PurePath):
        """Each header the file reaches through quoted includes, with the chain that reaches it."""
        seen = {start: [start]}
        todo = [start]
        while todo:
            current = todo.pop()
            for included in LOCAL_INCLUDE.findall(self.text(current)):
                target = self.resolve(current, included)
                if target is not None and target not in seen:
                    seen[target] = seen[current] + [target]
                    todo.append(target)
        return seen


def check(src: pathlib.Path) -> list[str]:
    faults = []
    source = Source(src)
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
        room = room_of(relative)
        text = source.text(relative)
        for included in LOCAL_INCLUDE.findall(text):
            target = source.resolve(relative, included)
            target_room = room_of(target) if target is not None else room
            if target_room != room and target_room not in ALLOWED.get(room, set()):
                faults.append(f"src/{relative}: {room} may not include {included}")
        for reached, chain in source.closure(relative).items():
            for included in SYSTEM_INCLUDE.findall(source.text(reached)):
                for pattern, owners, what in OWNED_HEADERS:
                    if pattern.search(included) and room not in owners:
                        through = "" if reached == relative else " through " + " -> ".join(str(p) for p in chain[1:])
                        faults.append(f"src/{relative}: {what} header <{included}> outside "
                                      f"{', '.join(sorted(owners))}{through}")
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
