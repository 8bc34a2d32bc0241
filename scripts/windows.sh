#!/usr/bin/env bash
# Builds Varnolet for 64-bit Windows on this Debian machine and packs it twice:
#   dist/varnolet-<version>-windows-x86_64.zip        portable: varnolet.exe, the readme
#                                                     and the licence files
#   dist/varnolet-<version>-windows-x86_64-setup.exe  the same as a per-user installer
# Installs what is missing, builds Qt for Windows once (cached, see
# scripts/windows/build-qt.sh), runs the windows workflow preset (the program and its
# tests cross-built in build/windows, both packages made by CPack in
# build/windows/packages), copies the packages to dist/ and prints their paths last.
# The tests themselves run under wine from the Linux build's CTest (the ci preset).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh windows
VARNOLET_QT_WINDOWS=$(bash scripts/windows/build-qt.sh)
export VARNOLET_QT_WINDOWS
if [ -n "${VARNOLET_JOBS-}" ]; then
  export CMAKE_BUILD_PARALLEL_LEVEL=$VARNOLET_JOBS
fi

build_dir=build/windows
# A build made against another Qt starts afresh: CMake keeps its first toolchain.
fresh=()
if [ -f "$build_dir/CMakeCache.txt" ] &&
  ! grep -qx "CMAKE_TOOLCHAIN_FILE:[A-Z]*=$VARNOLET_QT_WINDOWS/lib/cmake/Qt6/qt.toolchain.cmake" "$build_dir/CMakeCache.txt"; then
  fresh=(--fresh)
fi
rm -rf "$build_dir/packages"
cmake --workflow --preset windows "${fresh[@]}"

mkdir -p dist
rm -f dist/varnolet-*-windows-x86_64.zip dist/varnolet-*-windows-x86_64-setup.exe
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build_dir/CMakeCache.txt")
name=varnolet-$version-windows-x86_64
for package in "$name.zip" "$name-setup.exe"; do
  cp "$build_dir/packages/$package" dist/
done
echo "$PWD/dist/$name.zip"
echo "$PWD/dist/$name-setup.exe"
