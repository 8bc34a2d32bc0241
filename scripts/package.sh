#!/usr/bin/env bash
# Installs what is missing, builds the release program with Debian's hardening flags
# and writes its Debian package: the one varnolet_<version>_<arch>.deb in the output
# folder (default dist/), whose path is the last line printed.
# Usage: scripts/package.sh [OUTPUT_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
output=${1:-dist}

bash scripts/install-deps.sh package
export LANG=C.UTF-8 LC_ALL=C.UTF-8

flags() { DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"; }
cmake --preset package \
  -DCMAKE_CXX_FLAGS="$(flags CPPFLAGS) $(flags CXXFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(flags LDFLAGS)" >/dev/null
cmake --build --preset package

packages=build/package/packages
rm -rf "$packages"
cpack --config build/package/CPackConfig.cmake -B "$packages" >build/package/cpack.log 2>&1 ||
  { cat build/package/cpack.log >&2; exit 1; }
built=("$packages"/varnolet_*.deb)
[ ${#built[@]} -eq 1 ] && [ -f "${built[0]}" ] || { echo "package: cpack wrote ${built[*]}" >&2; exit 1; }

mkdir -p "$output"
rm -f "$output"/varnolet_*.deb
mv "${built[0]}" "$output/"
echo "$output/$(basename "${built[0]}")"
