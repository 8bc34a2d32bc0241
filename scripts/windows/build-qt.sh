#!/usr/bin/env bash
# Builds qtbase for 64-bit Windows once and prints the prefix it lives in.
#
# The result is cached outside the clone, under
#   ${XDG_CACHE_HOME:-$HOME/.cache}/varnolet/qt-windows-<Qt version>-<key>
# where <key> hashes the compiler's version, the toolchain file and the configure
# flags below, so changing any of them builds a fresh Qt next to the old one.
# Debian's own Qt (the same version, as qt6-base-dev) provides moc, rcc and uic.
#
# Usage: scripts/windows/build-qt.sh     (VARNOLET_JOBS sets the build's job count)
#        scripts/windows/build-qt.sh --describe   prints the Qt version, the compiler and
#        the configure flags, one a line, for the notices shipped with the program
set -euo pipefail
project=$(cd "$(dirname "$0")/../.." && pwd)
cache=${XDG_CACHE_HOME:-$HOME/.cache}/varnolet
jobs=${VARNOLET_JOBS:-$(nproc)}

# The host tools and the target library must be the same Qt.
qt_version=$(dpkg-query -W -f='${source:Version}' qt6-base-dev)
toolchain=$project/cmake/mingw-w64-x86_64.cmake
compiler_version=$(x86_64-w64-mingw32-g++-posix --version | head -n 1)

configure_flags=(
  -G Ninja
  -DCMAKE_BUILD_TYPE=Release
  # Debian's Qt of the same version runs moc, rcc and uic on this machine.
  -DQT_HOST_PATH=/usr
  -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
  # Static Qt and a static C++ runtime: the program is one exe with no DLLs beside it.
  -DBUILD_SHARED_LIBS=OFF
  -DFEATURE_static_runtime=ON
  -DQT_BUILD_EXAMPLES=OFF
  -DQT_BUILD_TESTS=OFF
  # Only Core, Gui, Widgets and Test are used; every other qtbase module stays out.
  -DFEATURE_sql=OFF
  -DFEATURE_network=OFF
  -DFEATURE_dbus=OFF
  -DFEATURE_printsupport=OFF
  -DFEATURE_concurrent=OFF
  -DFEATURE_xml=OFF
  -DINPUT_opengl=no
  -DFEATURE_vulkan=OFF
  # Image plugins the program never loads (its icon is a resource in the exe).
  -DFEATURE_gif=OFF
  -DFEATURE_jpeg=OFF
  -DFEATURE_ico=OFF
  # Debian's source drops the Wintab header that tablet input needs.
  -DFEATURE_tabletevent=OFF
  # Qt's own copy of zlib, not the mingw DLL, so nothing outside the exe is needed.
  -DFEATURE_system_zlib=OFF
  # Direct2D stays at its default: the Direct2D platform plugin is not used, but
  # turning it off leaves the windows plugin's DirectWrite font database unlinked.
)

if [ "${1-}" = --describe ]; then
  printf '%s\n' "$qt_version" "$compiler_version" "${configure_flags[*]}"
  exit 0
fi

key=$(printf '%s\n' "$compiler_version" "${configure_flags[@]}" | cat - "$toolchain" | sha256sum | cut -c1-12)
prefix=$cache/qt-windows-$qt_version-$key
if [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi

mkdir -p "$cache"
exec 9>"$cache/qt-windows.lock"
flock 9
if [ -f "$prefix/.complete" ]; then   # another build finished while we waited
  echo "$prefix"
  exit 0
fi

source_dir=$cache/qtbase-$qt_version
bash "$project/scripts/windows/qt-source.sh" "$qt_version" "$source_dir" >&2

# Qt must be reconfigured in a fresh directory: a stale cache keeps old features.
build_dir=$prefix.build
rm -rf "$build_dir" "$prefix"
log=$cache/qt-windows-$qt_version-$key.log
echo "Building Qt $qt_version for Windows in $build_dir with $jobs jobs (log: $log)" >&2
TIMEFORMAT='%R s elapsed, %U s user, %S s system'
{
  time {
    cmake -S "$source_dir" -B "$build_dir" \
      -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
      -DCMAKE_INSTALL_PREFIX="$prefix" \
      "${configure_flags[@]}"
    cmake --build "$build_dir" --parallel "$jobs"
    cmake --install "$build_dir" >/dev/null
  }
} >"$log" 2>&1 || { tail -n 40 "$log" >&2; exit 1; }
echo "Qt for Windows built: $(tail -n 1 "$log")" >&2
rm -rf "$build_dir"
touch "$prefix/.complete"
echo "$prefix"
