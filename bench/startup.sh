#!/usr/bin/env bash
# Start-up of the real program side by side with a bare Qt window of the same size built
# with the same flags, each on an X server and an audio server of this script's own.
# Usage: bench/startup.sh BINARY_DIR        (bench/run.sh calls it with its build tree)
#   RUNS=n   timed runs of each program (default 21), interleaved, after 2 warm-ups each
#   RSS_RUNS=n   runs of each for the memory figure (default 3)
# Figures (medians): exec to window mapped, exec to the first note possible (the window's
# event loop answers a ping sent at the map; the device is open before the window shows),
# CPU of the whole start-up to that point, resident memory 3 s after exec.
set -euo pipefail

binary_dir=$(realpath "${1:?usage: $0 BINARY_DIR}")
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# An X server and an audio server (a null sink with a listener, so that it keeps time like
# a sound card) of this script's own, in a runtime directory of its own; no window manager.
if [ "${VARNOLET_STARTUP_SERVERS:-}" != 1 ]; then
  exec env VARNOLET_STARTUP_SERVERS=1 /usr/bin/python3 "$here/../tests/support/live" --name startup --no-bus \
    --pulseaudio --x -- bash "$0" "$@"
fi
unset VARNOLET_STARTUP_SERVERS
runs=${RUNS:-21}
rss_runs=${RSS_RUNS:-3}
program=$binary_dir/varnolet
bare=$binary_dir/bench/varnolet_bare_window
timer=$binary_dir/bench/varnolet_start_timer
for file in "$program" "$bare" "$timer"; do
  [ -x "$file" ] || { echo "startup: $file is not built" >&2; exit 1; }
done
runtime=$XDG_RUNTIME_DIR

# Both programs get exactly this environment; a session bus only when the script runs
# inside one (dbus-run-session -- bash bench/startup.sh …), as on a desktop.
run() {
  env -i PATH="$PATH" HOME="$runtime" LANG=C.UTF-8 LC_ALL=C.UTF-8 DISPLAY="$DISPLAY" QT_QPA_PLATFORM=xcb \
    XDG_RUNTIME_DIR="$runtime" PULSE_SERVER="$PULSE_SERVER" PULSE_CLIENTCONFIG="$PULSE_CLIENTCONFIG" \
    PULSE_COOKIE="$PULSE_COOKIE" \
    ${DBUS_SESSION_BUS_ADDRESS:+DBUS_SESSION_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS"} \
    "$timer" "$@" 2>>"$runtime/programs.log"
}

field() { sed -n "s/.*$1=\([0-9.-]*\).*/\1/p"; }
median() { sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.2f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

sleep 1  # let the audio server's first clients come and go
for _ in 1 2; do run "$bare" >/dev/null; run "$program" >/dev/null; done
: >"$runtime/bare" && : >"$runtime/program"
for i in $(seq "$runs"); do
  # Alternate which one goes first, so neither always follows the other.
  if [ $((i % 2)) -eq 1 ]; then
    run "$bare" >>"$runtime/bare"; run "$program" >>"$runtime/program"
  else
    run "$program" >>"$runtime/program"; run "$bare" >>"$runtime/bare"
  fi
done
: >"$runtime/bare.rss" && : >"$runtime/program.rss"
for _ in $(seq "$rss_runs"); do
  run --rss-after 3 "$bare" >>"$runtime/bare.rss"
  run --rss-after 3 "$program" >>"$runtime/program.rss"
done

# A message box in place of the window would time the wrong thing.
if grep -hv 'size=466x281' "$runtime/program" "$runtime/bare" "$runtime/program.rss" "$runtime/bare.rss" | grep -q .; then
  echo "startup: a run showed another window than the 466 x 281 one:" >&2
  grep -hv 'size=466x281' "$runtime/program" "$runtime/bare" "$runtime/program.rss" "$runtime/bare.rss" >&2
  cat "$runtime/programs.log" >&2
  exit 1
fi

row() {  # label, field, file suffix, scale, unit
  local ours theirs
  ours=$(field "$2" <"$runtime/program$3" | median)
  theirs=$(field "$2" <"$runtime/bare$3" | median)
  awk -v l="$1" -v a="$ours" -v b="$theirs" -v s="$4" -v u="$5" \
    'BEGIN { printf "%-34s %10.1f %s %10.1f %s %7.2fx\n", l, a / s, u, b / s, u, a / b }'
}

echo
echo "Start-up: Varnolet against a bare Qt window (466 x 281), medians of $runs interleaved runs each"
echo "  load: $(uptime | sed 's/.*load average/load average/')"
printf '%-34s %13s %13s %8s\n' "" "Varnolet" "bare window" "ratio"
row "exec to window mapped" mapped_ms "" 1 ms
row "exec to first note possible" ready_ms "" 1 ms
row "start-up CPU (all threads)" cpu_ms "" 1 ms
row "resident memory 3 s after exec" rss_kib .rss 1024 MiB
echo "  (memory: median of $rss_runs runs each)"
