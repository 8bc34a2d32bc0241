#!/usr/bin/env bash
# Installs what is missing, builds the release program with Debian's hardening flags
# and writes its Debian package (the package workflow preset), then moves it into the
# output folder (default dist/): the one varnolet_<version>_<arch>.deb there, whose
# path is the last line printed.
# Usage: scripts/package.sh [OUTPUT_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
output=${1:-dist}

bash scripts/install-deps.sh package
export LANG=C.UTF-8 LC_ALL=C.UTF-8

packages=build/package/packages
rm -rf "$packages"
cmake --workflow --preset package
built=("$packages"/varnolet_*.deb)
[ ${#built[@]} -eq 1 ] && [ -f "${built[0]}" ] || { echo "package: cpack wrote ${built[*]}" >&2; exit 1; }

mkdir -p "$output"
rm -f "$output"/varnolet_*.deb
mv "${built[0]}" "$output/"
echo "$output/$(basename "${built[0]}")"
