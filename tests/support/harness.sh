# Sourced by the scripts that run the real program on servers of their own (tests/e2e,
# tests/windows), so that each server is started, waited for and ended the same way.
# The script sets harness_name, the word its messages start with, before sourcing this.
# Every process started here goes into pids, and end_started ends them by their ids.

pids=()

harness_die() {
  echo "$harness_name: $*" >&2
  exit 1
}

# require_tools DEPS TOOL...: the tools the run needs; DEPS names the group of
# scripts/install-deps.sh that brings them.
require_tools() {
  local deps=$1 tool
  shift
  for tool in "$@"; do
    command -v "$tool" >/dev/null || harness_die "missing $tool (scripts/install-deps.sh $deps)"
  done
}

# rerun_in_own_session NAME SECONDS ARG...: runs the calling script again as
# `SCRIPT --inside ARG...` under a session bus of its own, at most SECONDS, and exits
# with its status. A runtime directory of the run's own, removed afterwards, keeps the
# servers' and the accessibility bus's sockets apart from any other session, another
# run of the same test included.
rerun_in_own_session() {
  local name=$1 seconds=$2
  shift 2
  XDG_RUNTIME_DIR=$(mktemp -d "${TMPDIR:-/tmp}/varnolet-$name.XXXXXX")
  chmod 700 "$XDG_RUNTIME_DIR"
  export XDG_RUNTIME_DIR
  trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT
  # The inner part stops its own servers well before this; this is the last resort.
  timeout -k 5 "$seconds" dbus-run-session -- bash "$0" --inside "$@" </dev/null
  exit $?
}

end_started() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
}

# end_started_on_exit: on any exit, a signal's included, nothing started here outlives the run.
end_started_on_exit() {
  trap end_started EXIT
  trap 'exit 130' INT TERM
}

# use_qt_on_x: the program on X as a desktop starts it, in UTF-8 for its Japanese text,
# on the accessibility bus, and at its designed size whatever the caller's settings.
use_qt_on_x() {
  export LANG=C.UTF-8 LC_ALL=C.UTF-8
  export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_QPA_PLATFORM=xcb
  unset QT_STYLE_OVERRIDE QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS QT_ENABLE_HIGHDPI_SCALING
}

# start_xvfb DIR LOG: a virtual display, exported as DISPLAY. Xvfb picks a free display
# and writes its number to DIR/display, rather than we guess one.
start_xvfb() {
  local dir=$1 log=$2 display
  Xvfb -displayfd 1 -screen 0 1024x768x24 -dpi 96 -nolisten tcp -noreset >"$dir/display" 2>"$log" &
  pids+=($!)
  for _ in $(seq 100); do
    [ -s "$dir/display" ] && break
    sleep 0.1
  done
  display=$(tr -d '[:space:]' <"$dir/display")
  [ -n "$display" ] || { echo "$harness_name: Xvfb did not start" >&2; cat "$log" >&2; exit 1; }
  export DISPLAY=":$display"
}

# use_own_pulse_server DIR: points every PulseAudio client of the run at a server in DIR.
# Its state and cookie stay there, since the home directory may not be writable; no
# autospawn, so a missing server stays missing.
use_own_pulse_server() {
  local dir=$1
  mkdir -p "$dir/pulse" "$dir/pulse-state"
  export PULSE_SERVER="unix:$dir/pulse/native"
  export PULSE_STATE_PATH="$dir/pulse-state" PULSE_CONFIG_PATH="$dir/pulse-state"
  export PULSE_COOKIE="$dir/pulse/cookie"
  head -c 256 /dev/urandom >"$PULSE_COOKIE"
  printf 'autospawn = no\n' >"$dir/client.conf"
  export PULSE_CLIENTCONFIG="$dir/client.conf"
}

# start_pulseaudio LOG: PulseAudio at PULSE_SERVER with one null sink, nullsink, whose
# monitor a test can record.
start_pulseaudio() {
  pulseaudio --daemonize=no --exit-idle-time=-1 -n --use-pid-file=no --log-target=stderr \
    --realtime=no --high-priority=no \
    --load="module-null-sink sink_name=nullsink rate=44100" \
    --load="module-native-protocol-unix socket=${PULSE_SERVER#unix:} auth-cookie=$PULSE_COOKIE" \
    >"$1" 2>&1 &
  pids+=($!)
}

# wait_for_audio_server: whether the server at PULSE_SERVER answers within about 10 s.
wait_for_audio_server() {
  for _ in $(seq 100); do
    timeout 2 pactl info >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  timeout 2 pactl info >/dev/null 2>&1
}
