#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test through CTest.
# Warnings are errors. The end-to-end test starts its own X server, session bus
# and audio server, and stops them afterwards.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh test
export LANG=C.UTF-8 LC_ALL=C.UTF-8

cmake --preset ci
cmake --build --preset ci
ctest --preset ci --parallel "$(nproc)"
