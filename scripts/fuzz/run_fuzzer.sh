#!/usr/bin/env bash
# Fuzzes the soundfont reader for VARNOLET_FUZZ_SECONDS (60): the test fuzz_sound_font of
# the fuzz preset (cmake --workflow --preset fuzz builds and runs it). Makes the seed
# corpus from the installed fonts and small malformed cases (soundfont_seed_corpus.py,
# nothing downloaded) and tests/soundfont_inputs/. The corpus grows in TREE/corpus from
# run to run; an input that fails is left in TREE/findings/ and the run fails. Prints
# the executions and the edges covered.
# Usage: run_fuzzer.sh FUZZER TREE
set -euo pipefail
fuzzer=$1 tree=$2
project=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${VARNOLET_FUZZ_SECONDS:-60}

rm -rf "$tree/seeds"
python3 "$project/scripts/fuzz/soundfont_seed_corpus.py" "$tree/seeds" "$project/tests/soundfont_inputs"
mkdir -p "$tree/corpus" "$tree/findings"
log=$tree/fuzz.log

status=0
"$fuzzer" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
  -artifact_prefix="$tree/findings/" "$tree/corpus" "$tree/seeds" >"$log" 2>&1 || status=$?

edges=$(sed -n 's/.*(\([0-9]*\) inline 8-bit counters).*/\1/p' "$log" | head -n1)
covered=$(grep -oE 'cov: [0-9]+' "$log" | tail -n1 | cut -d' ' -f2)
runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
echo "soundfont reader fuzzed ${seconds} s: ${runs:-?} executions (${rate:-?}/s), ${covered:-?} of ${edges:-?} edges covered, corpus $(ls "$tree/corpus" | wc -l) inputs"
if [ "$status" -ne 0 ]; then
  tail -n 60 "$log"
  echo "the fuzzer found a failing input (status $status) in $tree/findings/: keep it in tests/soundfont_inputs/ once mended" >&2
  exit 1
fi
