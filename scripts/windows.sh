#!/usr/bin/env bash
# Builds Varnolet for 64-bit Windows on this Debian machine and packs it twice:
#   dist/varnolet-<version>-windows-x86_64.zip        portable: varnolet.exe, the readme
#                                                     and the licence files
#   dist/varnolet-<version>-windows-x86_64-setup.exe  the same as a per-user installer
# Installs what is missing, builds Qt for Windows once (cached, see
# scripts/windows/build-qt.sh), cross-builds the program and its tests into
# build/windows and prints the two paths last. The tests themselves run under wine
# from the Linux build's CTest (scripts/test.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh windows
qt_prefix=$(bash scripts/windows/build-qt.sh)

build_dir=build/windows
# A build made against another Qt starts afresh: CMake keeps its first toolchain.
toolchain=$qt_prefix/lib/cmake/Qt6/qt.toolchain.cmake
if [ -f "$build_dir/CMakeCache.txt" ] &&
  ! grep -qx "CMAKE_TOOLCHAIN_FILE:[A-Z]*=$toolchain" "$build_dir/CMakeCache.txt"; then
  rm -rf "$build_dir"
fi
cmake -S . -B "$build_dir" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DQT_CHAINLOAD_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release \
  -DVARNOLET_WARNINGS_AS_ERRORS=ON \
  -DVARNOLET_BUILD_BENCHMARKS=ON >/dev/null
cmake --build "$build_dir" --parallel "${VARNOLET_JOBS:-$(nproc)}" \
  --target varnolet varnolet_unit_tests varnolet_widget_tests varnolet_native_window_tests winmm_stand_in

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build_dir/CMakeCache.txt")
name=varnolet-$version-windows-x86_64
stage=$build_dir/package/$name
rm -rf "$build_dir/package"
mkdir -p "$stage" dist
cp "$build_dir/varnolet.exe" "$stage/"
texts=$build_dir/package/texts
mkdir -p "$texts"
cp scripts/windows/README.txt "$texts/"
bash scripts/windows/notices.sh "$qt_prefix" "$texts"
# Notepad on older Windows shows LF-only text as one line.
for text in README.txt LICENSE.txt THIRD-PARTY-NOTICES.txt; do
  sed 's/$/\r/' "$texts/$text" >"$stage/$text"
done
rm -rf "$texts"
rm -f "dist/$name.zip" "dist/$name-setup.exe"
(cd "$build_dir/package" && cmake -E tar cf "$OLDPWD/dist/$name.zip" --format=zip "$name")

copyright=$(sed -n 's/^Copyright: //p' data/copyright | head -n 1)
makensis -V2 -WX -INPUTCHARSET UTF8 \
  -DVERSION="$version" -DPUBLISHER="${copyright#* }" -DCOPYRIGHT="$copyright" \
  -DSTAGE="$PWD/$stage" -DICON="$PWD/$build_dir/icon/varnolet.ico" \
  -DSIZE_KB="$(du -sk "$stage" | cut -f1)" -DOUTFILE="$PWD/dist/$name-setup.exe" \
  scripts/windows/installer.nsi >"$build_dir/package/makensis.log" ||
  { cat "$build_dir/package/makensis.log" >&2; exit 1; }
echo "$PWD/dist/$name.zip"
echo "$PWD/dist/$name-setup.exe"
