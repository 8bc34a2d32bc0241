#!/usr/bin/env bash
# Prints how the Windows counters behind the hold move under wine (see
# bench/clock_steps_windows.cpp): the program's performance-counter clock beside
# GetTickCount and timeGetTime. Builds the Windows tree first (scripts/windows.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/windows.sh >/dev/null
cmake --build build/windows --target varnolet_clock_steps >/dev/null
export WINEPREFIX WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/varnolet-clock.XXXXXX")
trap 'timeout 10 wineserver -k >/dev/null 2>&1 || true; rm -rf "$WINEPREFIX"' EXIT
unset DISPLAY WAYLAND_DISPLAY
timeout -k 5 120 wineboot --init </dev/null >/dev/null 2>&1
echo "$(wine --version), load: $(uptime | sed 's/.*load average: //')"
timeout -k 5 60 wine build/windows/bench/varnolet_clock_steps.exe </dev/null
