#!/usr/bin/env bash
# Runs a Windows build of Varnolet under wine, in a wine prefix of its own that is
# made for the run and removed after it.
# Usage: run_under_wine.sh unit|widgets|window|program EXE ARTIFACT_DIR
#        run_under_wine.sh midi EXE ARTIFACT_DIR STAND_IN_WINMM_DLL X_BUTTON_TIMES
#        run_under_wine.sh slow_device EXE ARTIFACT_DIR STAND_IN_WINMM_DLL
#        run_under_wine.sh installer SETUP_EXE ARTIFACT_DIR VERSION
#   unit     the core's GoogleTest suite
#   widgets  the widget tests on Qt's offscreen platform
#   window   the native window tests on Qt's windows platform, on a virtual display
#   program  the real varnolet.exe on a virtual display of our own, with no MIDI
#            device: the open-failure box must appear (screenshot kept), no main
#            window, and OK must end the program with a non-zero status.
#   midi     the real varnolet.exe over a winmm.dll of our own that offers several
#            MIDI outputs and logs every call: one hold of the press button with real
#            X mouse events, then the window closed. The GS synthesizer and nothing
#            else is opened, the press and the release send exactly their two
#            messages, the device is closed once at exit, and the hold between the
#            two messages is the X events' hold to within 2 ms (the best of up to six
#            holds: the handler reads the clock when it runs, which a busy machine
#            delays now and then).
#   slow_device  the Qt Test program of tests/windows/slow_device over the stand-in
#            winmm.dll, which it makes slow to answer a note-off, on a virtual display.
#   installer  the installer, silently (/S): the program's files in the user's
#            Programs folder, the Start-menu shortcut and the uninstall entry exist,
#            the installed exe is built for the GUI subsystem and shows the
#            open-failure box as in program; the silent
#            uninstall leaves the user's files and the uninstall keys as they were.
# The display and its window manager come from tests/support/live, which ends them by
# their ids. Every wine call has a timeout; every process started here, wine's included,
# is ended by its PID on exit. Nothing reads standard input.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

require_tools() {
  local deps=$1 tool
  shift
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "wine: missing $tool (scripts/install-deps.sh $deps)" >&2; exit 1; }
  done
}

usage() {
  echo "usage: $0 unit|widgets|window|program EXE ARTIFACT_DIR" >&2
  echo "       $0 midi EXE ARTIFACT_DIR STAND_IN_WINMM_DLL X_BUTTON_TIMES" >&2
  echo "       $0 slow_device EXE ARTIFACT_DIR STAND_IN_WINMM_DLL" >&2
  echo "       $0 installer SETUP_EXE ARTIFACT_DIR VERSION" >&2
  exit 2
}
case "${1-}" in
midi) [ $# -eq 5 ] || usage ;;
installer | slow_device) [ $# -eq 4 ] || usage ;;
*) [ $# -eq 3 ] || usage ;;
esac
mode=$1
exe=$(realpath "$2")
[ -f "$exe" ] || { echo "wine: $2 is not built (bash scripts/windows.sh)" >&2; exit 1; }
mkdir -p "$3"
artifacts=$(realpath "$3")
rm -f "$artifacts"/windows-*.png
require_tools windows wine wineboot wineserver
case "$mode" in
unit | widgets) unset DISPLAY ;;
*)
  require_tools windows Xvfb openbox xdotool xclip import
  # The program's display comes first: wine's desktop process starts with the prefix and
  # keeps the display it found then. A window manager draws the title bar the screenshot
  # is to show.
  if [ "${VARNOLET_WINE_DISPLAY:-}" != 1 ]; then
    exec env VARNOLET_WINE_DISPLAY=1 /usr/bin/python3 "$here/../support/live" --name wine --no-bus \
      --x --openbox --logs "$artifacts" -- bash "$0" "$@"
  fi
  ;;
esac
unset VARNOLET_WINE_DISPLAY WAYLAND_DISPLAY

export LANG=C.UTF-8 LC_ALL=C.UTF-8
export WINEPREFIX
WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/varnolet-wine.XXXXXX")
export WINEARCH=win64 WINEDEBUG=-all
# No Mono or Gecko: wine would offer to download them.
export WINEDLLOVERRIDES="mscoree,mshtml="

pids=()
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
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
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

# fail MESSAGE: the test fails, with a screenshot of the display as it is.
fail() { echo "wine: $*" >&2; import -window root "$artifacts/windows-failure.png" 2>/dev/null || true; exit 1; }
visible_windows() {
  local window name
  for window in $(xdotool search --onlyvisible --name . 2>/dev/null); do
    # A window gone between the search and the look at its name (the box closing) is not shown.
    name=$(xdotool getwindowname "$window" 2>/dev/null) || continue
    printf '[%s]' "$name"
  done
}

# start_program EXE: the exe under wine in the background, its output kept; its PID
# in program.
start_program() {
  timeout -k 5 120 wine "$1" </dev/null >"$artifacts/varnolet.log" 2>&1 &
  program=$!
  pids+=("$program")
}

# wait_for_window TITLE: waits up to 60 s, while the program runs, for a visible
# window of exactly that title; its id in window.
wait_for_window() {
  window=
  for _ in $(seq 600); do
    window=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1 || true)
    [ -n "$window" ] && return 0
    kill -0 "$program" 2>/dev/null || fail "varnolet.exe ended before its window $1 appeared"
    sleep 0.1
  done
  fail "no window titled $1 within 60 s"
}

# expect_open_failure_box EXE: the exe on our display, with no MIDI device: its
# open-failure box must appear (screenshot kept) and be the only window, and OK must
# end the program with a non-zero status.
expect_open_failure_box() {
  start_program "$1"
  wait_for_window Varnolet
  box=$window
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
  expect_open_failure_box "$exe"
  status=0
  ;;

slow_device)
  # The test program and the stand-in in a folder of their own, the DLL preferred to
  # wine's, as for midi.
  app=$runtime/app
  mkdir -p "$app"
  cp "$exe" "$(realpath "$4")" "$app/"
  export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;winmm=n,b"
  exe=$app/$(basename "$exe")
  use_japanese_ui_fonts
  run_qt_test slow-device
  cp "$app/winmm-calls.log" "$artifacts/" 2>/dev/null || true
  ;;

midi)
  stand_in=$(realpath "$4")
  button_times=$(realpath "$5")
  use_japanese_ui_fonts
  # The program and the stand-in in a folder of their own: the DLL beside the exe
  # is the one loaded, as wine is told to prefer it to its own.
  app=$runtime/app
  mkdir -p "$app"
  cp "$exe" "$stand_in" "$app/"
  calls=$app/winmm-calls.log
  export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;winmm=n,b"

  "$button_times" >"$artifacts/x-buttons.txt" 2>"$artifacts/x-buttons.log" &
  pids+=($!)
  for _ in $(seq 50); do grep -qx ready "$artifacts/x-buttons.txt" && break; sleep 0.1; done
  grep -qx ready "$artifacts/x-buttons.txt" || fail "the X button listener did not start"

  start_program "$app/$(basename "$exe")"
  wait_for_window Quorvane
  sleep 1  # let it paint

  # wine draws the frame inside the X window: equal borders left, right and below,
  # the caption above. The client area is the design's 466 x 281 pixels.
  eval "$(xdotool getwindowgeometry --shell "$window")"
  border=$(((WIDTH - 466) / 2))
  client_x=$((X + border)) client_y=$((Y + HEIGHT - 281 - border))
  # The first click on a window that is not yet active also activates it, which
  # delays that click: a click on an empty spot of the window makes it active first.
  xdotool mousemove $((client_x + 10)) $((client_y + 275)) click 1
  sleep 0.5
  # Command1 is at (32, 16), 129 x 33; each hold is made by one xdotool process. The
  # hold as the program saw it, against the hold of the X events that made it: the
  # program reads its clock just before each of its two messages, and the stand-in
  # times them as they arrive. The handlers run when the
  # system gets to them, and on a busy machine the first event after a quiet spell
  # is taken up to a timer tick late (about 15 ms): the best of up to six holds must match.
  xdotool mousemove $((client_x + 96)) $((client_y + 32))
  sleep 0.3
  holds=0 best=
  while [ "$holds" -lt 6 ]; do
    holds=$((holds + 1))
    timeout 30 xdotool mousedown 1 sleep 0.35 mouseup 1
    for _ in $(seq 100); do
      [ "$(grep -c ' midiOutShortMsg ' "$calls" || true)" -ge $((2 * holds)) ] && break
      sleep 0.1
    done
    sleep 0.2
    # The X events: the click that made the window active, then one press and release a hold.
    read -r x_press x_release < <(awk -v n="$((holds + 1))" '$2 == 1 && $1 == "press" { p[++np] = $3 }
      $2 == 1 && $1 == "release" { r[++nr] = $3 } END { print p[n], r[n] }' "$artifacts/x-buttons.txt")
    read -r sent_press sent_release < <(awk -v n="$holds" '$3 == "midiOutShortMsg" { t[k++] = $1 }
      END { print t[2 * n - 2], t[2 * n - 1] }' "$calls")
    [ -n "$x_release" ] && [ -n "$sent_release" ] || fail "hold $holds: its X events or its messages are missing"
    x_hold=$((x_release - x_press))
    sent_hold_us=$((sent_release - sent_press))
    difference=$((sent_hold_us - x_hold * 1000))
    echo "wine: hold $holds: the X events ${x_hold} ms, between the program's messages ${sent_hold_us} us"
    if [ -z "$best" ] || [ "${difference#-}" -lt "${best#-}" ]; then best=$difference; fi
    [ "${best#-}" -le 2000 ] && break
  done
  sleep 0.5
  import -window root "$artifacts/windows-after-hold.png"

  # Closing the window as its close box does ends the program.
  xdotool windowactivate --sync "$window" 2>/dev/null || true
  xdotool key --clearmodifiers alt+F4
  for _ in $(seq 300); do kill -0 "$program" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$program" 2>/dev/null && fail "varnolet.exe did not end within 30 s of the close"
  set +e
  wait "$program"
  status=$?
  set -e
  cp "$calls" "$artifacts/winmm-calls.log"
  echo "wine: varnolet.exe ended with status $status; the calls it made to WinMM:"
  grep ' midiOut' "$calls"
  [ "$status" -eq 0 ] || fail "expected status 0 after the window was closed, got $status"

  # Every MIDI call after the outputs were listed, as "call arguments -> result".
  midi_calls=$(grep ' midiOut' "$calls" | grep -v -e ' midiOutGetNumDevs ' -e ' midiOutGetDevCapsA ' |
    cut -d' ' -f3-)
  # "Microsoft GS Wavetable Synth" is the stand-in's output 4, after its near misses.
  handle=$(sed -n 's/.* midiOutOpen 4 .* -> 0 handle \([0-9a-fA-F]*\)$/\1/p' "$calls")
  [ -n "$handle" ] || fail "the GS synthesizer (output 4) was not opened"
  expected="midiOutOpen 4 callback 0 instance 0 flags 0 -> 0 handle $handle"
  for _ in $(seq "$holds"); do
    expected+="
midiOutShortMsg $handle 0x00643c90 -> 0
midiOutShortMsg $handle 0x00003c90 -> 0"
  done
  expected+="
midiOutClose $handle -> 0"
  [ "$midi_calls" = "$expected" ] || fail "the MIDI calls differ from open, $holds x (press, release), close:
$midi_calls"
  [ "${best#-}" -le 2000 ] || fail "the messages' hold differs from the X events' by ${best} us at best, over $holds holds"
  status=0
  ;;

installer)
  version=$4
  use_japanese_ui_fonts
  users=$WINEPREFIX/drive_c/users
  # What the user's folders hold and what the uninstall keys are: the same before the
  # install and after the uninstall. The temporary folder is left out: the uninstaller
  # runs from a copy there that Windows removes at the next start.
  user_files() { (cd "$users" && find . -name Temp -prune -o -print | LC_ALL=C sort); }
  # reg export writes UTF-16, which keeps the Japanese name that reg query's console
  # output would lose.
  export_key() {
    local file
    file=$runtime/export-$RANDOM.reg
    rm -f "$file"
    timeout -k 5 60 wine reg export "$1" "$(windows_path "$file")" /y >/dev/null 2>&1 || true
    [ -f "$file" ] && iconv -f UTF-16 -t UTF-8 "$file" | tr -d '\r'
    rm -f "$file"
  }
  uninstall_keys() { export_key 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall'; }
  user_files >"$artifacts/files-before.txt"
  uninstall_keys >"$artifacts/keys-before.txt"

  # wine never asks for administrator rights; Windows asks when the installer's
  # manifest says so, and a per-user installer's says it runs as whoever starts it.
  grep -aq 'requestedExecutionLevel level="asInvoker"' "$exe" ||
    fail "the installer's manifest does not run it as the user who starts it"
  timeout -k 5 120 wine "$exe" /S </dev/null >"$artifacts/install.log" 2>&1 || fail "the silent install failed"
  programs=$(find "$users" -path '*/AppData/Local/Programs/Varnolet' -type d | head -n 1)
  [ -n "$programs" ] || fail "nothing was installed under AppData/Local/Programs/Varnolet"
  installed=$(cd "$programs" && ls | LC_ALL=C sort | paste -sd' ' -)
  echo "wine: installed in ${programs#"$WINEPREFIX/"}: $installed"
  [ "$installed" = "LICENSE.txt README.txt THIRD-PARTY-NOTICES.txt uninstall.exe varnolet.exe" ] ||
    fail "the installed files differ: $installed"
  # The licences go with the program: its own, and each linked component's in full.
  notices=$programs/THIRD-PARTY-NOTICES.txt
  grep -q 'Permission is hereby granted, free of charge' "$programs/LICENSE.txt" || fail "LICENSE.txt is not the MIT licence"
  for text in 'GNU LESSER GENERAL PUBLIC LICENSE' 'GNU GENERAL PUBLIC LICENSE' 'GCC RUNTIME LIBRARY EXCEPTION' \
    'Redistributions in source code must retain the accompanying' 'mingw-w64-libraries/winpthreads' 'apt-get source qt6-base=' \
    'Relinking with another Qt' '-DBUILD_SHARED_LIBS=OFF'; do
    grep -qF -- "$text" "$notices" || fail "THIRD-PARTY-NOTICES.txt lacks: $text"
  done
  shortcut=$(find "$users" -path '*/Start Menu/Programs/ヴァーノレット (Varnolet).lnk' | head -n 1)
  [ -n "$shortcut" ] || fail "no Start-menu shortcut ヴァーノレット (Varnolet)"
  key=$(export_key 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Varnolet')
  printf '%s\n' "$key" >"$artifacts/uninstall-key.txt"
  echo "wine: the uninstall entry:"
  echo "$key"
  entry() { sed -n "s/^\"$1\"=\"\\(.*\\)\"\$/\\1/p" <<<"$key" | sed 's/\\\\/\\/g; s/\\"/"/g'; }
  [ "$(entry DisplayName)" = "ヴァーノレット (Varnolet)" ] || fail "the uninstall entry's name differs"
  [ "$(entry DisplayVersion)" = "$version" ] || fail "the uninstall entry's version is not $version"
  [ -n "$(entry Publisher)" ] || fail "the uninstall entry names no publisher"
  [[ "$(entry DisplayIcon)" == *'\Programs\Varnolet\varnolet.exe,0' ]] || fail "the uninstall entry's icon is not the exe's"
  [[ "$(entry QuietUninstallString)" == *'\Programs\Varnolet\uninstall.exe" /S' ]] ||
    fail "the uninstall entry's silent uninstall is not the installed uninstaller"

  /usr/bin/python3 "$here/check_gui_subsystem.py" "$programs/varnolet.exe" ||
    fail "the installed exe is not built for the GUI subsystem: a console window would open beside it"
  expect_open_failure_box "$programs/varnolet.exe"

  # The uninstaller runs a copy of itself from the temporary folder and returns at once.
  timeout -k 5 60 wine "$programs/uninstall.exe" /S </dev/null >"$artifacts/uninstall.log" 2>&1 ||
    fail "the silent uninstall failed"
  for _ in $(seq 600); do
    [ ! -e "$programs" ] && [ -z "$(find "$users" -name '*Varnolet*.lnk')" ] && break
    sleep 0.1
  done
  sleep 1  # the registry's last writes
  user_files >"$artifacts/files-after.txt"
  uninstall_keys >"$artifacts/keys-after.txt"
  diff "$artifacts/files-before.txt" "$artifacts/files-after.txt" ||
    fail "the uninstall left the user's files otherwise than it found them"
  diff "$artifacts/keys-before.txt" "$artifacts/keys-after.txt" ||
    fail "the uninstall left the uninstall keys otherwise than it found them"
  echo "wine: uninstalled; the user's files and the uninstall keys are as before the install"
  status=0
  ;;

*)
  usage
  ;;
esac
exit "$status"
