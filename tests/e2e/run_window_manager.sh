#!/usr/bin/env bash
# Starts the real program as a desktop session would, under a real window manager
# (openbox) on a virtual display, with an audio server and an accessibility bus of its
# own, and checks that its window comes up active with the keyboard focus in it.
# Usage: run_window_manager.sh PROGRAM DESKTOP_ENTRY ARTIFACT_DIR
# Every server is started here and stopped on exit; nothing reads standard input.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
harness_name="window manager"
source "$here/../support/harness.sh"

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
  require_tools test Xvfb openbox xdotool xprop pulseaudio pactl dbus-run-session import /usr/bin/python3
  rerun_in_own_session wm 170 "$program" "$entry" "$artifacts"
fi

program=$2
entry=$3
artifacts=$4
runtime=$XDG_RUNTIME_DIR

end_started_on_exit
use_qt_on_x
# The window manager's settings and caches stay out of the home directory.
export XDG_CONFIG_HOME="$runtime/config" XDG_CACHE_HOME="$runtime/cache" XDG_DATA_HOME="$runtime/data"

# The program needs a sound server to start; nothing here listens to it.
use_own_pulse_server "$runtime"
start_pulseaudio "$artifacts/wm-pulseaudio.log"
wait_for_audio_server || harness_die "pulseaudio did not start"

start_xvfb "$runtime" "$artifacts/wm-xvfb.log"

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
