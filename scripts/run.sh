#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh run
export LANG=${LANG:-C.UTF-8}

cmake --preset app >/dev/null
cmake --build --preset app
exec build/app/varnolet
