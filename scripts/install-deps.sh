#!/usr/bin/env bash
# Installs every Debian package Varnolet needs to build, run and test.
# Usage: scripts/install-deps.sh [run|package|test|windows]   (default: test, which is a superset)
set -euo pipefail

mode=${1:-test}

build_packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev libxcb1-dev libfontconfig-dev
  libfluidsynth-dev libpulse-dev libpipewire-0.3-dev fluid-soundfont-gm
  fonts-ipafont-gothic
  librsvg2-bin
  qt6-translations-l10n
)
# The program plays through the desktop's own audio server (PipeWire, PulseAudio, or
# PipeWire through its PulseAudio service), else JACK or ALSA. It loads libfluidsynth3,
# libpipewire-0.3-0 and libpulse0 at run time; the -dev packages above bring them.
run_packages=()
# CPack's Debian generator reads the libraries' dependencies with dpkg-shlibdeps.
package_packages=(dpkg-dev file)
test_packages=(
  git libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth xdotool x11-utils
  pulseaudio pulseaudio-utils sox
  dbus dbus-daemon at-spi2-core python3 python3-gi python3-pyatspi gir1.2-atspi-2.0 python3-numpy
  imagemagick procps
  lintian desktop-file-utils appstream openbox
  pipewire pipewire-pulse wireplumber jackd2 libjack-jackd2-dev stress-ng
  # The program natively on Wayland: sway headless, the virtual pointer built from its
  # protocol's XML, screenshots with grim, Qt's Wayland platform, and a platform theme
  # that sets fonts of its own.
  sway grim libwayland-dev libwayland-bin qt6-wayland qt6ct
  # The fuzz target (libFuzzer) and the ThreadSanitizer build are clang's; llvm-14's
  # symbolizer names the frames of a report, which its suppressions match by name.
  clang libclang-rt-14-dev llvm-14
)

# Cross-building for Windows and testing the result under wine on a virtual display;
# Qt for Windows is built from Debian's qtbase source (dpkg-dev unpacks it); nsis
# builds the installer. The licence texts shipped with the exe are the copyright files
# of the last line's packages (Qt, the MinGW-w64 runtime and winpthreads, GCC's
# runtime) and of qt6-translations-l10n.
windows_packages=(
  build-essential cmake ninja-build dpkg-dev qt6-base-dev qt6-base-dev-tools
  g++-mingw-w64-x86-64-posix wine wine64 fonts-wine libgtest-dev libgmock-dev
  librsvg2-bin imagemagick fonts-ipafont-gothic qt6-translations-l10n
  xvfb xauth xdotool xclip x11-utils openbox procps
  libx11-dev libxi-dev nsis
  libqt6core6 mingw-w64-x86-64-dev gcc-mingw-w64-x86-64-posix-runtime
)

case "$mode" in
  run)     wanted=("${build_packages[@]}" "${run_packages[@]}") ;;
  package) wanted=("${build_packages[@]}" "${package_packages[@]}") ;;
  test)    wanted=("${build_packages[@]}" "${package_packages[@]}" "${test_packages[@]}" "${windows_packages[@]}") ;;
  windows) wanted=("${windows_packages[@]}") ;;
  *)       echo "usage: $0 [run|package|test|windows]" >&2; exit 2 ;;
esac

missing=()
for package in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done

# Installed alone, jackd2 swaps the JACK development package under FluidSynth's and
# takes libfluidsynth-dev away: name them together.
case " ${missing[*]-} " in
  *" jackd2 "*) missing+=(libfluidsynth-dev libjack-jackd2-dev) ;;
esac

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
# Another apt run on the machine (an unattended upgrade, a second checkout's script)
# holds dpkg's lock for a while: wait for it instead of failing.
lock_wait=(-o DPkg::Lock::Timeout=600)
"${as_root[@]}" apt-get "${lock_wait[@]}" update -qq
# Recommends stay out: they would pull a second synthesizer front end and desktop extras.
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
  apt-get "${lock_wait[@]}" install -y -qq --no-install-recommends "${missing[@]}"
