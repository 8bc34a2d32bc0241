#!/usr/bin/env bash
# Builds the Qt-free core and its tests with ASan and UBSan in build/asan and runs them.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset asan >/dev/null
cmake --build --preset asan
ctest --preset asan
