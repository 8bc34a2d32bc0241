#!/usr/bin/env bash
# Runs a Windows build of Varnolet under wine, in a wine prefix of its own that is
# made for the run and removed after it.
# Usage: run_under_wine.sh unit|widgets|window|program EXE ARTIFACT_DIR
#   unit     the core's GoogleTest suite
#   widgets  the widget tests on Qt's offscreen platform
#   window   the native window tests on Qt's windows platform, on a virtual display
#   program  the real varnolet.exe on a virtual display of our own, with no MIDI
#            device: the open-failure box must appear (screenshot kept), no main
#            window, and OK must end the program with a non-zero status.
# Every wine call has a timeout; every process started here, wine's included, is
# ended by its PID on exit. Nothing reads standard input.
set -euo pipefail
harness_name=wine
source "$(dirname "${BASH_SOURCE[0]}")/../support/harness.sh"

if [ $# -ne 3 ]; then
  echo "usage: $0 unit|widgets|window|program EXE ARTIFACT_DIR" >&2
  exit 2
fi
mode=$1
exe=$(realpath "$2")
[ -f "$exe" ] || { echo "wine: $2 is not built (bash scripts/windows.sh)" >&2; exit 1; }
mkdir -p "$3"
artifacts=$(realpath "$3")
rm -f "$artifacts"/windows-*.png
require_tools windows wine wineboot wineserver
if [ "$mode" = program ] || [ "$mode" = window ]; then
  require_tools windows Xvfb openbox xdotool xclip import
fi

export LANG=C.UTF-8 LC_ALL=C.UTF-8
export WINEPREFIX
WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/varnolet-wine.XXXXXX")
export WINEARCH=win64 WINEDEBUG=-all
# No Mono or Gecko: wine would offer to download them.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

runtime=$(mktemp -d "${TMPDIR:-/tmp}/varnolet-wine-run.XXXXXX")
# wine's own processes (its server, services, explorer …) carry our prefix in their
# environment, which singles them out from any other wine on the machine.
prefix_pids() {
  local dir pid
  for dir in /proc/[0-9]*; do
    pid=${dir#/proc/}
    [ "$pid" != $$ ] || continue
    if tr '\0' '\n' 2>/dev/null <"$dir/environ" | grep -qxF "WINEPREFIX=$WINEPREFIX"; then
      echo "$pid"
    fi
  done
}
cleanup() {
  local pid
  timeout 10 wineserver -k >/dev/null 2>&1 || true
  for pid in $(prefix_pids); do kill -KILL "$pid" 2>/dev/null || true; done
  end_started
  rm -rf "$WINEPREFIX" "$runtime"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

windows_path() { local path=${1//\//\\}; echo "Z:$path"; }
# wine passes no QT_* variable from here to the program; the user's environment in
# the registry reaches it.
set_windows_env() {
  timeout -k 5 60 wine reg add 'HKCU\Environment' /v "$1" /d "$2" /f >/dev/null
}

# The program's display comes first: wine's desktop process starts with the prefix
# and keeps the display it found then.
if [ "$mode" = program ] || [ "$mode" = window ]; then
  start_xvfb "$runtime" "$artifacts/xvfb.log"
  # A window manager draws the title bar the screenshot is to show.
  openbox --sm-disable >"$artifacts/openbox.log" 2>&1 &
  pids+=($!)
fi

echo "wine: prefix $WINEPREFIX"
timeout -k 5 120 wineboot --init </dev/null >"$artifacts/wineboot.log" 2>&1
# Debian's wine looks for its own fonts in the wrong place.
cp /usr/share/wine/fonts/* "$WINEPREFIX/drive_c/windows/Fonts/"
# No sound driver, whatever this machine has: WinMM lists no MIDI output at all.
timeout -k 5 60 wine reg add 'HKCU\Software\Wine\Drivers' /v Audio /d '' /f >/dev/null

# The Japanese UI fonts Windows has, answered by the IPA gothic this machine has.
use_japanese_ui_fonts() {
  local family
  for family in "MS UI Gothic" "MS PGothic"; do
    timeout -k 5 60 wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "$family" /d IPAPGothic /f >/dev/null
  done
}

# run_qt_test NAME [ARG...]: the Qt Test program, its report kept in NAME.txt and
# printed; where it wrote none, what wine said instead.
run_qt_test() {
  local name=$1
  shift
  set +e
  timeout -k 5 240 wine "$exe" "$@" -o "$(windows_path "$artifacts/$name.txt"),txt" </dev/null \
    >"$artifacts/$name-wine.log" 2>&1
  status=$?
  set -e
  cat "$artifacts/$name.txt" 2>/dev/null || cat "$artifacts/$name-wine.log"
}

case "$mode" in
unit)
  set +e
  timeout -k 5 240 wine "$exe" --gtest_output="xml:$(windows_path "$artifacts/unit.xml")" </dev/null
  status=$?
  set -e
  ;;

widgets)
  # The offscreen platform reads fonts from one folder: Japanese ones, as a Japanese
  # Windows has.
  set_windows_env QT_QPA_FONTDIR "$(windows_path /usr/share/fonts/opentype/ipafont-gothic)"
  run_qt_test widgets -platform offscreen
  ;;

window)
  use_japanese_ui_fonts
  VARNOLET_SCREENSHOT_DIR=$(windows_path "$artifacts") run_qt_test window
  ;;

program)
  use_japanese_ui_fonts
  timeout -k 5 120 wine "$exe" </dev/null >"$artifacts/varnolet.log" 2>&1 &
  program=$!
  pids+=("$program")

  fail() { echo "wine: $*" >&2; import -window root "$artifacts/windows-failure.png" 2>/dev/null || true; exit 1; }
  visible_windows() {
    local window
    for window in $(xdotool search --onlyvisible --name . 2>/dev/null); do
      printf '[%s]' "$(xdotool getwindowname "$window" 2>/dev/null)"
    done
  }

  box=
  for _ in $(seq 600); do
    box=$(xdotool search --onlyvisible --name '^Varnolet$' 2>/dev/null | head -n 1 || true)
    [ -n "$box" ] && break
    kill -0 "$program" 2>/dev/null || fail "varnolet.exe ended before its box appeared"
    sleep 0.1
  done
  [ -n "$box" ] || fail "no box titled Varnolet within 60 s"
  sleep 1  # let the box paint before it is photographed
  import -window root "$artifacts/windows-open-failure.png"
  shown=$(visible_windows)
  echo "wine: visible windows: $shown"
  [ "$shown" = "[Varnolet]" ] || fail "the box is not the only window shown"

  # Ctrl+C copies a Windows message box's title and text; wine hands the clipboard to X.
  xdotool windowactivate --sync "$box" 2>/dev/null || true
  [ "$(xdotool getactivewindow 2>/dev/null)" = "$box" ] || fail "the box did not take the focus"
  xdotool key --clearmodifiers ctrl+c
  sleep 0.5
  copied=$(timeout 10 xclip -selection clipboard -o 2>/dev/null | tr -d '\r' || true)
  printf '%s\n' "$copied" >"$artifacts/box-text.txt"
  grep -qxF 'Varnolet' <<<"$copied" || fail "the box's copied title is not Varnolet: $copied"
  grep -qxF 'MIDI出力デバイスが開けません。' <<<"$copied" || fail "the box's copied text differs: $copied"

  # OK is the box's only and default button: Return on the focused box presses it.
  xdotool key --clearmodifiers Return
  for _ in $(seq 300); do
    kill -0 "$program" 2>/dev/null || break
    shown=$(visible_windows)
    [ -z "$shown" ] || [ "$shown" = "[Varnolet]" ] || fail "a window was shown after OK: $shown"
    sleep 0.1
  done
  kill -0 "$program" 2>/dev/null && fail "varnolet.exe did not end within 30 s of OK"
  set +e
  wait "$program"
  status=$?
  set -e
  echo "wine: varnolet.exe ended with status $status"
  if [ "$status" -eq 0 ] || [ "$status" -ge 124 ]; then
    fail "expected a non-zero status from the program itself, got $status"
  fi
  status=0
  ;;

*)
  echo "usage: $0 unit|widgets|window|program EXE ARTIFACT_DIR" >&2
  exit 2
  ;;
esac
exit "$status"
