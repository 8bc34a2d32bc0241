#!/usr/bin/env bash
# Installs every Debian package Varnolet needs to build, run and test.
# Usage: scripts/install-deps.sh [run|test|windows]   (default: test, which is a superset)
set -euo pipefail

mode=${1:-test}

build_packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev libqt6svg6 libxcb1-dev
  libfluidsynth-dev fluid-soundfont-gm
  fonts-ipafont-gothic
)
# The program plays through the desktop's own audio server (PulseAudio, or PipeWire
# through its PulseAudio service); FluidSynth brings the client library.
run_packages=()
test_packages=(
  git libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth xdotool x11-utils
  pulseaudio pulseaudio-utils sox
  dbus dbus-daemon at-spi2-core python3 python3-gi python3-pyatspi gir1.2-atspi-2.0 python3-numpy
  imagemagick procps
)

# Cross-building for Windows and testing the result under wine on a virtual display;
# Qt for Windows is built from Debian's qtbase source (dpkg-dev unpacks it).
windows_packages=(
  build-essential cmake ninja-build dpkg-dev qt6-base-dev qt6-base-dev-tools
  g++-mingw-w64-x86-64-posix wine wine64 fonts-wine libgtest-dev libgmock-dev
  librsvg2-bin imagemagick fonts-ipafont-gothic
  xvfb xauth xdotool xclip x11-utils openbox procps
)

case "$mode" in
  run)  wanted=("${build_packages[@]}" "${run_packages[@]}") ;;
  test) wanted=("${build_packages[@]}" "${test_packages[@]}" "${windows_packages[@]}") ;;
  windows) wanted=("${windows_packages[@]}") ;;
  *)    echo "usage: $0 [run|test|windows]" >&2; exit 2 ;;
esac

missing=()
for package in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null 2>&1; then
  as_root=(sudo)
else
  echo "Need root or sudo to install: ${missing[*]}" >&2
  exit 1
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -qq
# Recommends stay out: they would pull a second synthesizer front end and desktop extras.
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
