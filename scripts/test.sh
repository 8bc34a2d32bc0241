#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test through CTest.
# Warnings are errors. The end-to-end test starts its own X server, session bus
# and audio server, and stops them afterwards; the Windows tests their own wine.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh test
export LANG=C.UTF-8 LC_ALL=C.UTF-8

# The Windows build too (Qt for Windows is built once and cached): its tests run
# under wine in the same CTest run.
bash scripts/windows.sh
cmake --preset ci -DVARNOLET_WINDOWS_BUILD_DIR="$PWD/build/windows"
cmake --build --preset ci
ctest --preset ci --parallel "$(nproc)"
