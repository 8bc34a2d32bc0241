#!/usr/bin/env bash
# The real program with the system's soundfonts replaced by broken ones (a tmpfs over
# /usr/share/sounds/sf2 and sf3 in a mount namespace of its own), under a memory limit:
# a font claiming 4 GiB of tables as the default, a text file as FluidSynth's own
# default, the packaged fonts missing. It must show its box (not abort), say in one
# line of its own which fonts it tried and why, and end on SIGTERM during the box as
# after OK (status 1). Usage: run_broken_fonts.sh PROGRAM BROKEN_FONT ARTIFACTS
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
harness_name="broken fonts"
source "$here/../support/harness.sh"
program=$(realpath "$1") broken=$(realpath "$2")
mkdir -p "$3"
artifacts=$(realpath "$3")
log=$artifacts/varnolet-broken-fonts.log

if [ "${VARNOLET_BROKEN_FONTS_IN_PLACE:-}" != 1 ]; then
  not_a_font=$artifacts/not-a-soundfont.sf3
  echo "not a soundfont" >"$not_a_font"
  exec env VARNOLET_BROKEN_FONTS_IN_PLACE=1 bash "$here/../support/with_fonts.sh" "$broken" "$not_a_font" \
    bash "$0" "$@"
fi

require_tools test Xvfb
XDG_RUNTIME_DIR=$(mktemp -d "${TMPDIR:-/tmp}/varnolet-broken-fonts.XXXXXX")
chmod 700 "$XDG_RUNTIME_DIR"
export XDG_RUNTIME_DIR LANG=C.UTF-8 LC_ALL=C.UTF-8 QT_QPA_PLATFORM=xcb
trap 'end_started; rm -rf "$XDG_RUNTIME_DIR"' EXIT
start_xvfb "$XDG_RUNTIME_DIR" "$artifacts/xvfb.log"

# Under this limit a table sized from the unchecked claim cannot be had.
(ulimit -v 1500000 && exec "$program") 2>"$log" &
pid=$!
for _ in $(seq 100); do
  [ -s "$log" ] && break
  sleep 0.1
done
# The box is up soon after the line; the signal handler is in place before it shows.
sleep 1.5
kill -TERM "$pid" 2>/dev/null || true
status=0
wait "$pid" || status=$?

expected="varnolet: no General MIDI soundfont could be loaded (/usr/share/sounds/sf3/default-GM.sf3: not a SoundFont; /usr/share/sounds/sf2/default-GM.sf2: damaged; /usr/share/sounds/sf2/FluidR3_GM.sf2: not found; /usr/share/sounds/sf2/TimGM6mb.sf2: not found; /usr/share/sounds/sf3/MuseScore_General.sf3: not found)."
said=$(cat "$log")
echo "status $status; standard error:"
echo "$said"
fail=0
[ "$status" -eq 1 ] || { echo "FAIL: expected status 1, as after OK"; fail=1; }
[ "$said" = "$expected" ] || { echo "FAIL: expected exactly the line: $expected"; fail=1; }
exit "$fail"
