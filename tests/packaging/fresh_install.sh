#!/usr/bin/env bash
# Installs the package on a clean Debian 12 as a user would, then starts `varnolet`
# from PATH on a virtual display with a PulseAudio null sink, holds its button, and
# shows that the window opens and the note sounds. Not run by CTest: it installs
# system packages. Run it as root in a fresh system, e.g. through fresh-debian:
#   FRESH_PAYLOAD=dist FRESH_COMMAND='bash tests/packaging/fresh_install.sh /root/payload/varnolet_*.deb' \
#     ../shared/tools/fresh-debian
# Usage: fresh_install.sh PACKAGE.deb [APT_OPTION...]   (e.g. --no-install-recommends)
set -euo pipefail
deb=$(realpath "$1")
shift
export DEBIAN_FRONTEND=noninteractive LANG=C.UTF-8 LC_ALL=C.UTF-8

apt-get update -qq
echo "== apt-get install $* $(basename "$deb")"
apt-get install -y "$@" "$deb" >/tmp/install.log 2>&1 || { tail -n 20 /tmp/install.log; exit 1; }
grep -E 'newly installed|^Need to get|^After this operation' /tmp/install.log
dpkg-query -W -f='${db:Status-Abbrev} ${Package} ${Version}\n' \
  varnolet libfluidsynth3 fluid-soundfont-gm timgm6mb-soundfont fonts-ipafont-gothic fonts-noto-cjk 2>/dev/null |
  grep '^ii' || true
echo "the default soundfont: $(readlink -f /usr/share/sounds/sf3/default-GM.sf3)"
echo "largest packages installed (KiB):"
dpkg-query -W -f='${Installed-Size}\t${Package}\n' | sort -rn | head -n 8
echo "== installed files"
ls /usr/share/applications/org.varnolet.Varnolet.desktop /usr/share/metainfo/org.varnolet.Varnolet.metainfo.xml \
  /usr/share/man/man1/varnolet.1.gz /usr/share/man/ja/man1/varnolet.1.gz /usr/share/doc/varnolet/guide-ja.md \
  /usr/share/qt6/translations/qtbase_ja.qm /usr/share/icons/hicolor/*/apps/org.varnolet.Varnolet.*
echo "varnolet on PATH: $(command -v varnolet)"

echo "== tools for the check (not needed by the program)"
apt-get install -y --no-install-recommends xvfb xauth pulseaudio pulseaudio-utils xdotool x11-utils sox \
  >/tmp/tools.log 2>&1 || { tail -n 20 /tmp/tools.log; exit 1; }

XDG_RUNTIME_DIR=$(mktemp -d)
chmod 700 "$XDG_RUNTIME_DIR"
export XDG_RUNTIME_DIR
pids=()
trap 'kill "${pids[@]}" 2>/dev/null || true' EXIT
pulseaudio --daemonize=no --exit-idle-time=-1 -n --use-pid-file=no \
  --load="module-null-sink sink_name=nullsink rate=44100" --load=module-native-protocol-unix \
  >/tmp/pulseaudio.log 2>&1 &
pids+=($!)
for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
Xvfb -displayfd 1 -screen 0 1024x768x24 -nolisten tcp -noreset >/tmp/display 2>/tmp/xvfb.log &
pids+=($!)
for _ in $(seq 100); do [ -s /tmp/display ] && break; sleep 0.1; done
export DISPLAY=":$(tr -d '[:space:]' </tmp/display)"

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
kill "${pids[2]}"
peak=$(sox -t raw -r 44100 -e signed -b 16 -c 1 /tmp/sink.raw -n stat 2>&1 | sed -n 's/^Maximum amplitude: *//p')
echo "== a 1 s hold on the press button: the sink's peak amplitude was $peak (0 is silence)"
awk -v p="$peak" 'BEGIN { exit !(p > 0.001) }' || { echo "no sound"; cat /tmp/varnolet.log; exit 1; }
kill "$program"
wait "$program" 2>/dev/null || true
echo "fresh install: window opened and the note sounded"
