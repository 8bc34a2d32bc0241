#!/usr/bin/env bash
# Runs the real program on a virtual display with an audio server and an accessibility
# bus of its own, drives it with real mouse events and checks what it shows and plays.
# Usage: run_e2e.sh PROGRAM ARTIFACT_DIR [pulseaudio|pipewire [REFUSING_PRELOAD]]
#   The audio server is PulseAudio, or PipeWire with its PulseAudio service and WirePlumber.
#   REFUSING_PRELOAD: a library that, preloaded, keeps the synthesizer library from loading.
# Every server is started here and stopped on exit; nothing reads standard input.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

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
  for tool in "${server_tools[@]}" Xvfb xdotool parec pactl dbus-run-session import /usr/bin/python3; do
    command -v "$tool" >/dev/null || { echo "e2e: missing $tool (scripts/install-deps.sh test)" >&2; exit 1; }
  done

  # A runtime directory of our own keeps the audio server's and the accessibility
  # bus's sockets apart from any other session, including another run of this test.
  XDG_RUNTIME_DIR=$(mktemp -d "${TMPDIR:-/tmp}/varnolet-e2e.XXXXXX")
  chmod 700 "$XDG_RUNTIME_DIR"
  export XDG_RUNTIME_DIR
  trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT
  # The inner part stops its own servers well before this; this is the last resort.
  timeout -k 5 270 dbus-run-session -- bash "${BASH_SOURCE[0]}" --inside "$program" "$artifacts" "$server" "$refusing" </dev/null
  exit $?
fi

program=$2
artifacts=$3
server=$4
refusing=${5:-}
runtime=$XDG_RUNTIME_DIR

pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT
trap 'exit 130' INT TERM

export LANG=C.UTF-8 LC_ALL=C.UTF-8
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
export QT_QPA_PLATFORM=xcb
unset QT_STYLE_OVERRIDE QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS QT_ENABLE_HIGHDPI_SCALING

# Audio: a null sink whose monitor the test records. Its state and cookie stay in the
# runtime directory, since the home directory may not be writable; no autospawn, so a
# missing server stays missing.
mkdir -p "$runtime/pulse" "$runtime/pulse-state"
export PULSE_SERVER="unix:$runtime/pulse/native"
export PULSE_STATE_PATH="$runtime/pulse-state" PULSE_CONFIG_PATH="$runtime/pulse-state"
export PULSE_COOKIE="$runtime/pulse/cookie"
head -c 256 /dev/urandom >"$PULSE_COOKIE"
printf 'autospawn = no\n' >"$runtime/client.conf"
export PULSE_CLIENTCONFIG="$runtime/client.conf"
if [ "$server" = pulseaudio ]; then
  pulseaudio --daemonize=no --exit-idle-time=-1 -n --use-pid-file=no --log-target=stderr \
    --realtime=no --high-priority=no \
    --load="module-null-sink sink_name=nullsink rate=44100" \
    --load="module-native-protocol-unix socket=$runtime/pulse/native auth-cookie=$PULSE_COOKIE" \
    >"$artifacts/pulseaudio.log" 2>&1 &
  pids+=($!)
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
for _ in $(seq 100); do
  timeout 2 pactl info >/dev/null 2>&1 && break
  sleep 0.1
done
timeout 2 pactl info >/dev/null 2>&1 || { echo "e2e: $server did not start" >&2; cat "$artifacts"/pulseaudio.log "$artifacts"/pipewire*.log >&2 2>/dev/null; exit 1; }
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

# Display: let Xvfb pick a free display rather than guess one.
Xvfb -displayfd 1 -screen 0 1024x768x24 -dpi 96 -nolisten tcp -noreset \
  >"$runtime/display" 2>"$artifacts/xvfb.log" &
pids+=($!)
for _ in $(seq 100); do
  [ -s "$runtime/display" ] && break
  sleep 0.1
done
display=$(tr -d '[:space:]' <"$runtime/display")
[ -n "$display" ] || { echo "e2e: Xvfb did not start" >&2; cat "$artifacts/xvfb.log" >&2; exit 1; }
export DISPLAY=":$display"

echo "e2e: display $DISPLAY, audio $PULSE_SERVER, artifacts $artifacts"
set +e
timeout -k 5 220 /usr/bin/python3 "$here/e2e_test.py" --program "$program" --artifacts "$artifacts" --sink nullsink \
  ${refusing:+--refusing-preload "$refusing"}
status=$?
set -e
exit "$status"
