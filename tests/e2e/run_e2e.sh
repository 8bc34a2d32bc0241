#!/usr/bin/env bash
# Runs the real program on a virtual display with an audio server and an accessibility
# bus of its own, drives it with real mouse events and checks what it shows and plays.
# Usage: run_e2e.sh PROGRAM ARTIFACT_DIR [pulseaudio|pipewire [REFUSING_PRELOAD]]
#   The audio server is PulseAudio, or PipeWire with its PulseAudio service and WirePlumber.
#   REFUSING_PRELOAD: a library that, preloaded, keeps the synthesizer library from loading.
# Every server is started here and stopped on exit; nothing reads standard input.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
harness_name=e2e
source "$here/../support/harness.sh"

if [ "${1-}" != --inside ]; then
  if [ $# -lt 2 ] || [ $# -gt 4 ]; then
    echo "usage: $0 PROGRAM ARTIFACT_DIR [pulseaudio|pipewire [REFUSING_PRELOAD]]" >&2
    exit 2
  fi
  program=$(realpath "$1")
  [ -x "$program" ] || { echo "e2e: $1 is not a built program" >&2; exit 1; }
  mkdir -p "$2"
  artifacts=$(realpath "$2")
  server=${3:-pulseaudio}
  case "$server" in
    pulseaudio) server_tools=(pulseaudio) ;;
    pipewire)   server_tools=(pipewire pipewire-pulse wireplumber) ;;
    *)          echo "e2e: unknown audio server $server" >&2; exit 2 ;;
  esac
  refusing=${4:+$(realpath "$4")}
  require_tools test "${server_tools[@]}" Xvfb xdotool parec pactl dbus-run-session import /usr/bin/python3
  rerun_in_own_session e2e 270 "$program" "$artifacts" "$server" "$refusing"
fi

program=$2
artifacts=$3
server=$4
refusing=${5:-}
runtime=$XDG_RUNTIME_DIR

end_started_on_exit
use_qt_on_x

# Audio: a null sink whose monitor the test records.
use_own_pulse_server "$runtime"
if [ "$server" = pulseaudio ]; then
  start_pulseaudio "$artifacts/pulseaudio.log"
else
  # PipeWire reads its configuration from the system and keeps its state in the runtime
  # directory; its PulseAudio service puts its socket where PULSE_SERVER points.
  export XDG_CONFIG_HOME="$runtime/config" XDG_STATE_HOME="$runtime/state" PIPEWIRE_RUNTIME_DIR="$runtime"
  mkdir -p "$XDG_CONFIG_HOME" "$XDG_STATE_HOME"
  pipewire >"$artifacts/pipewire.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do [ -S "$runtime/pipewire-0" ] && break; sleep 0.05; done
  wireplumber >"$artifacts/wireplumber.log" 2>&1 &
  pids+=($!)
  pipewire-pulse >"$artifacts/pipewire-pulse.log" 2>&1 &
  pids+=($!)
fi
wait_for_audio_server || { echo "e2e: $server did not start" >&2; cat "$artifacts"/pulseaudio.log "$artifacts"/pipewire*.log >&2 2>/dev/null; exit 1; }
if [ "$server" = pipewire ]; then
  timeout 5 pactl load-module module-null-sink sink_name=nullsink rate=44100 >/dev/null
  timeout 5 pactl set-default-sink nullsink
  for _ in $(seq 50); do
    [ "$(timeout 2 pactl get-default-sink 2>/dev/null)" = nullsink ] && break
    sleep 0.1
  done
fi
# A recorder that stays open keeps the sink running, so later recorders start at once.
parec --latency-msec=5 -d nullsink.monitor --raw >/dev/null 2>&1 &
pids+=($!)

start_xvfb "$runtime" "$artifacts/xvfb.log"

echo "e2e: display $DISPLAY, audio $PULSE_SERVER, artifacts $artifacts"
set +e
timeout -k 5 220 /usr/bin/python3 "$here/e2e_test.py" --program "$program" --artifacts "$artifacts" --sink nullsink \
  ${refusing:+--refusing-preload "$refusing"}
status=$?
set -e
exit "$status"
