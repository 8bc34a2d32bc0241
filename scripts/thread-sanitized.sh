#!/usr/bin/env bash
# Builds the unit and synthesizer tests with ThreadSanitizer (the tsan preset, clang) in
# build/tsan and runs them; any report not suppressed, with its reason, in
# tests/thread_sanitizer.supp fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset tsan >/dev/null
cmake --build --preset tsan
export TSAN_OPTIONS="suppressions=$PWD/tests/thread_sanitizer.supp halt_on_error=1 exitcode=66 second_deadlock_stack=1 print_suppressions=0"
# The fallback to JACK joins a running server only, as the program does.
export JACK_NO_START_SERVER=1
for tests in build/tsan/tests/unit/varnolet_unit_tests build/tsan/tests/synth/varnolet_synth_tests; do
  echo "== $tests"
  timeout 900 "$tests" --gtest_brief=1
done
