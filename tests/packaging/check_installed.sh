#!/usr/bin/env bash
# The installed `varnolet`, started from PATH as a user would, on the display and the
# audio server fresh_install.sh runs this on: its window opens and a one-second hold of
# its button sounds on the null sink.
set -euo pipefail
pids=()
trap 'kill "${pids[@]}" 2>/dev/null || true' EXIT
parec -d nullsink.monitor --raw --format=s16le --rate=44100 --channels=1 --latency-msec=5 >/tmp/sink.raw &
pids+=($!)
varnolet >/tmp/varnolet.log 2>&1 &
program=$!
pids+=($program)
window=
for _ in $(seq 200); do
  for id in $(xdotool search --onlyvisible --name '^Quorvane$' 2>/dev/null); do
    eval "$(xdotool getwindowgeometry --shell "$id")"
    [ "$WIDTH" -gt 10 ] && window=$id && break 2
  done
  sleep 0.1
done
[ -n "$window" ] || { echo "no window; program log:"; cat /tmp/varnolet.log; exit 1; }
echo "== window $window: ${WIDTH}x$HEIGHT at $X,$Y, $(xprop -id "$window" WM_CLASS)"

# Command1's centre, from its place in the window; a one-second hold.
xdotool mousemove $((X + 96)) $((Y + 32))
sleep 0.5
: >/tmp/sink.raw
xdotool mousedown 1 sleep 1 mouseup 1
sleep 1.5
kill "${pids[0]}"
peak=$(sox -t raw -r 44100 -e signed -b 16 -c 1 /tmp/sink.raw -n stat 2>&1 | sed -n 's/^Maximum amplitude: *//p')
echo "== a 1 s hold on the press button: the sink's peak amplitude was $peak (0 is silence)"
awk -v p="$peak" 'BEGIN { exit !(p > 0.001) }' || { echo "no sound"; cat /tmp/varnolet.log; exit 1; }
kill "$program"
wait "$program" 2>/dev/null || true
echo "fresh install: window opened and the note sounded"
