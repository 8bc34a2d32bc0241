#!/usr/bin/env bash
# Runs one scenario of audio_servers_test.py: the real program on a virtual display with
# a session bus of its own; the scenario starts, kills and restarts the audio servers.
# Usage: run_audio_servers.sh SCENARIO PROGRAM ARTIFACT_DIR
# Every process is started here or in the scenario and ended by its id; nothing reads
# standard input.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

if [ "${1-}" != --inside ]; then
  if [ $# -ne 3 ]; then
    echo "usage: $0 SCENARIO PROGRAM ARTIFACT_DIR" >&2
    exit 2
  fi
  scenario=$1
  program=$(realpath "$2")
  [ -x "$program" ] || { echo "e2e: $2 is not a built program" >&2; exit 1; }
  mkdir -p "$3"
  artifacts=$(realpath "$3")
  for tool in Xvfb xdotool pulseaudio parec pactl jackd jack_rec jack_lsp dbus-run-session /usr/bin/python3; do
    command -v "$tool" >/dev/null || { echo "e2e: missing $tool (scripts/install-deps.sh test)" >&2; exit 1; }
  done
  XDG_RUNTIME_DIR=$(mktemp -d "${TMPDIR:-/tmp}/varnolet-e2e.XXXXXX")
  chmod 700 "$XDG_RUNTIME_DIR"
  export XDG_RUNTIME_DIR
  trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT
  timeout -k 5 200 dbus-run-session -- bash "${BASH_SOURCE[0]}" --inside "$scenario" "$program" "$artifacts" </dev/null
  exit $?
fi

scenario=$2
program=$3
artifacts=$4
runtime=$XDG_RUNTIME_DIR

xvfb_pid=
trap '[ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null; wait 2>/dev/null || true' EXIT
trap 'exit 130' INT TERM

export LANG=C.UTF-8 LC_ALL=C.UTF-8
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
export QT_QPA_PLATFORM=xcb
unset QT_STYLE_OVERRIDE QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS QT_ENABLE_HIGHDPI_SCALING
unset PULSE_SERVER PULSE_SINK JACK_DEFAULT_SERVER

Xvfb -displayfd 1 -screen 0 1024x768x24 -dpi 96 -nolisten tcp -noreset \
  >"$runtime/display" 2>"$artifacts/xvfb-$scenario.log" &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$runtime/display" ] && break
  sleep 0.1
done
display=$(tr -d '[:space:]' <"$runtime/display")
[ -n "$display" ] || { echo "e2e: Xvfb did not start" >&2; cat "$artifacts/xvfb-$scenario.log" >&2; exit 1; }
export DISPLAY=":$display"

echo "e2e $scenario: display $DISPLAY, artifacts $artifacts"
set +e
timeout -k 5 170 /usr/bin/python3 "$here/audio_servers_test.py" "$scenario" --program "$program" \
  --artifacts "$artifacts" --runtime "$runtime"
status=$?
set -e
exit "$status"
