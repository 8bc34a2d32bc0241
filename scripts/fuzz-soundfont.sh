#!/usr/bin/env bash
# Builds the soundfont reader's fuzz target (the fuzz preset: clang, libFuzzer, ASan,
# UBSan) in build/fuzz, makes its seed corpus from the installed fonts and small
# malformed cases (scripts/fuzz/soundfont_seed_corpus.py, nothing downloaded), and
# fuzzes for VARNOLET_FUZZ_SECONDS (60). The corpus grows in build/fuzz/corpus from run
# to run; an input that fails is left in build/fuzz/findings/ and the script fails.
# Prints the executions and the edges covered.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${VARNOLET_FUZZ_SECONDS:-60}

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
tree=build/fuzz
fuzzer=$tree/tests/fuzz/varnolet_sound_font_fuzzer
rm -rf "$tree/seeds"
python3 scripts/fuzz/soundfont_seed_corpus.py "$tree/seeds" tests/soundfont_inputs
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
