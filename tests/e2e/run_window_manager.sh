#!/usr/bin/env bash
# Starts the real program as a desktop session would, under a real window manager
# (openbox) on a virtual display, with an audio server and an accessibility bus of its
# own, and checks that its window comes up active with the keyboard focus in it.
# Usage: run_window_manager.sh PROGRAM DESKTOP_ENTRY ARTIFACT_DIR
# Every server is started here and stopped on exit; nothing reads standard input.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

if [ "${1-}" != --inside ]; then
  if [ $# -ne 3 ]; then
    echo "usage: $0 PROGRAM DESKTOP_ENTRY ARTIFACT_DIR" >&2
    exit 2
  fi
  program=$(realpath "$1")
  entry=$(realpath "$2")
  [ -x "$program" ] || { echo "window manager: $1 is not a built program" >&2; exit 1; }
  mkdir -p "$3"
  artifacts=$(realpath "$3")
  for tool in Xvfb openbox xdotool xprop pulseaudio pactl dbus-run-session import /usr/bin/python3; do
    command -v "$tool" >/dev/null || { echo "window manager: missing $tool (scripts/install-deps.sh test)" >&2; exit 1; }
  done
  XDG_RUNTIME_DIR=$(mktemp -d "${TMPDIR:-/tmp}/varnolet-wm.XXXXXX")
  chmod 700 "$XDG_RUNTIME_DIR"
  export XDG_RUNTIME_DIR
  trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT
  timeout -k 5 170 dbus-run-session -- bash "${BASH_SOURCE[0]}" --inside "$program" "$entry" "$artifacts" </dev/null
  exit $?
fi

program=$2
entry=$3
artifacts=$4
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
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_QPA_PLATFORM=xcb
# The window manager's settings and caches stay out of the home directory.
export XDG_CONFIG_HOME="$runtime/config" XDG_CACHE_HOME="$runtime/cache" XDG_DATA_HOME="$runtime/data"

# The program needs a sound server to start; nothing here listens to it.
mkdir -p "$runtime/pulse"
export PULSE_SERVER="unix:$runtime/pulse/native" PULSE_STATE_PATH="$runtime/pulse"
export PULSE_COOKIE="$runtime/pulse/cookie"
head -c 256 /dev/urandom >"$PULSE_COOKIE"
printf 'autospawn = no\n' >"$runtime/client.conf"
export PULSE_CLIENTCONFIG="$runtime/client.conf"
pulseaudio --daemonize=no --exit-idle-time=-1 -n --use-pid-file=no --log-target=stderr \
  --realtime=no --high-priority=no \
  --load="module-null-sink sink_name=nullsink rate=44100" \
  --load="module-native-protocol-unix socket=$runtime/pulse/native auth-cookie=$PULSE_COOKIE" \
  >"$artifacts/wm-pulseaudio.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  timeout 2 pactl info >/dev/null 2>&1 && break
  sleep 0.1
done

Xvfb -displayfd 1 -screen 0 1024x768x24 -dpi 96 -nolisten tcp -noreset \
  >"$runtime/display" 2>"$artifacts/wm-xvfb.log" &
pids+=($!)
for _ in $(seq 100); do
  [ -s "$runtime/display" ] && break
  sleep 0.1
done
display=$(tr -d '[:space:]' <"$runtime/display")
[ -n "$display" ] || { echo "window manager: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$display"

openbox --sm-disable >"$artifacts/openbox.log" 2>&1 &
pids+=($!)
# Openbox has taken over once it names itself on the root window.
for _ in $(seq 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.1
done

echo "window manager: display $DISPLAY, openbox, artifacts $artifacts"
set +e
timeout -k 5 120 /usr/bin/python3 "$here/window_manager_test.py" \
  --program "$program" --desktop-entry "$entry" --artifacts "$artifacts"
status=$?
set -e
exit "$status"
