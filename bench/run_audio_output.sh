#!/usr/bin/env bash
# Prints the audio output's figures (bench/audio_output.py) for a built tree.
# Usage: bench/run_audio_output.sh BINARY_DIR [audio_output.py options, e.g. --only idle,click]
# The figures start their servers, display and buses through tests/support/live.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
binary_dir=$(realpath "$1")
shift
program=$binary_dir/varnolet
[ -x "$program" ] || { echo "bench: no built varnolet in $binary_dir" >&2; exit 1; }
echo "Audio output figures ($(git -C "$here/.." rev-parse --short HEAD 2>/dev/null || echo "?"), $(nproc) cores)"
exec timeout -k 10 2400 /usr/bin/python3 "$here/audio_output.py" --program "$program" \
  --reference "$binary_dir/bench/varnolet_reference_driver" \
  --player "$binary_dir/bench/varnolet_output_player" \
  --artifacts "$binary_dir/bench/artifacts" "$@" </dev/null
