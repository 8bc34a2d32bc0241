#!/usr/bin/env bash
# Installs what is missing, then builds and tests everything through CMake's workflow
# presets, warnings as errors: the Windows build and its packages (scripts/windows.sh),
# the Qt-free core under ASan and UBSan (asan), the unit and synthesizer tests under
# ThreadSanitizer (tsan), the soundfont reader fuzzed for a minute (fuzz), and last the
# ci preset's whole suite, the Debian package's test and the Windows build's tests under
# wine included. One build at a time: no build runs beside the tests that time real
# audio. A failing step does not stop the later ones; the script fails if any did and
# then names them last. On success the last lines printed are the ci suite's CTest summary.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh test
export LANG=C.UTF-8 LC_ALL=C.UTF-8
export CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$(nproc)}

failed=()
step() {  # step NAME COMMAND...: runs the command, timed, and notes a failure
  local name=$1 start=$SECONDS
  shift
  echo "== $name"
  if "$@"; then
    echo "== $name: passed in $((SECONDS - start)) s"
  else
    echo "== $name: FAILED after $((SECONDS - start)) s" >&2
    failed+=("$name")
  fi
}

step windows bash scripts/windows.sh
for preset in asan tsan fuzz; do
  step "$preset" cmake --workflow --preset "$preset"
done
# The main suite last, so that its summary ends the output.
status=0
echo "== ci"
cmake --workflow --preset ci || status=$?
if [ ${#failed[@]} -ne 0 ]; then
  echo "scripts/test.sh: failed: ${failed[*]}" >&2
  exit 1
fi
exit "$status"
