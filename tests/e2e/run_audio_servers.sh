#!/usr/bin/env bash
# Runs one scenario of audio_servers_test.py: the real program on a virtual display with
# a session bus of its own; the scenario starts, kills and restarts the audio servers.
# Usage: run_audio_servers.sh SCENARIO PROGRAM ARTIFACT_DIR
# Every process is started here or in the scenario and ended by its id; nothing reads
# standard input.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
harness_name=e2e
source "$here/../support/harness.sh"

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
  require_tools test Xvfb xdotool pulseaudio parec pactl jackd jack_rec jack_lsp dbus-run-session /usr/bin/python3
  rerun_in_own_session e2e 200 "$scenario" "$program" "$artifacts"
fi

scenario=$2
program=$3
artifacts=$4
runtime=$XDG_RUNTIME_DIR

end_started_on_exit
use_qt_on_x
unset PULSE_SERVER PULSE_SINK JACK_DEFAULT_SERVER

start_xvfb "$runtime" "$artifacts/xvfb-$scenario.log"

echo "e2e $scenario: display $DISPLAY, artifacts $artifacts"
set +e
timeout -k 5 170 /usr/bin/python3 "$here/audio_servers_test.py" "$scenario" --program "$program" \
  --artifacts "$artifacts" --runtime "$runtime"
status=$?
set -e
exit "$status"
