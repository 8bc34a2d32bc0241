#!/usr/bin/env bash
# Builds the optimised tree and prints the benchmark figures.
# Usage: bench/run.sh [--audio=LIST|none] [--audio-only] [benchmark options...]
#   e.g. --benchmark_filter=Press
#   The benchmarks, then the start-up figures of bench/startup.sh (RUNS=n for more runs),
#   then the audio output's.
#   --audio=LIST   which figures of the audio output to measure after the benchmarks:
#                  idle,click,load,restart,heard,rapid (the default, about 14 minutes), or none
#   --audio-only   only those figures, not the benchmarks nor the start-up figures
#   BUILD_DIR=dir bench/run.sh   builds and runs in dir instead of the release preset's tree.
# The device benchmarks need an audio server: when none answers and pulseaudio is
# installed, they get one of their own (a null sink, in its own runtime directory).
set -euo pipefail
cd "$(dirname "$0")/.."

audio=idle,click,load,restart,heard,rapid
micro=yes
while [ $# -gt 0 ]; do
  case "$1" in
    --audio=*)    audio=${1#--audio=}; shift ;;
    --audio-only) micro=no; shift ;;
    *)            break ;;
  esac
done

if [ -n "${BUILD_DIR:-}" ]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$BUILD_DIR" --target varnolet_benchmarks varnolet varnolet_reference_driver varnolet_output_player \
    varnolet_bare_window varnolet_start_timer wayland_pointer
  binary_dir=$BUILD_DIR
else
  cmake --preset release >/dev/null
  cmake --build --preset release
  binary_dir=build/release
fi

# The fallback to JACK joins a running server only, as the program does.
export JACK_NO_START_SERVER=1

# The device benchmarks need an audio server: without one that answers, they run with a
# null sink of their own (a listener keeping it running like a sound card).
with_audio=()
if ! pactl info >/dev/null 2>&1 && command -v pulseaudio >/dev/null; then
  with_audio=(/usr/bin/python3 tests/support/live --name bench --no-bus --pulseaudio -- bash -c 'sleep 1 && exec "$@"' bench)
  echo "Starting a headless audio server for the benchmarks (null sink)."
fi

if [ "$micro" = yes ]; then
  "${with_audio[@]}" "$binary_dir/bench/varnolet_benchmarks" "$@"

  # Whole-program start-up against a bare window, on servers of its own.
  bash bench/startup.sh "$binary_dir"
  # The hold judged against the hold as sent, natively on Wayland beside X11.
  timeout -k 10 600 /usr/bin/python3 bench/hold_error.py --program "$binary_dir/varnolet" --pointer "$binary_dir/tests/support/wayland_pointer/wayland_pointer" </dev/null
fi

# The audio output's figures, each beside a reference measured in the same run; they
# start servers and a display of their own.
if [ "$audio" != none ]; then
  bash bench/run_audio_output.sh "$binary_dir" --only "$audio"
fi
