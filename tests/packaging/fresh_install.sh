#!/usr/bin/env bash
# Installs the package on a clean Debian 12 as a user would, then starts `varnolet`
# from PATH on a virtual display with a PulseAudio null sink, holds its button, and
# shows that the window opens and the note sounds. Not run by CTest: it installs
# system packages. Run it as root in a fresh system, e.g. through fresh-debian:
#   FRESH_PAYLOAD=dist FRESH_COMMAND='bash tests/packaging/fresh_install.sh /root/payload/varnolet_*.deb' \
#     ../shared/tools/fresh-debian
# Usage: fresh_install.sh PACKAGE.deb [APT_OPTION...]   (e.g. --no-install-recommends)
set -euo pipefail
deb=$(realpath "$1")
shift
export DEBIAN_FRONTEND=noninteractive LANG=C.UTF-8 LC_ALL=C.UTF-8

apt-get update -qq
echo "== apt-get install $* $(basename "$deb")"
apt-get install -y "$@" "$deb" >/tmp/install.log 2>&1 || { tail -n 20 /tmp/install.log; exit 1; }
grep -E 'newly installed|^Need to get|^After this operation' /tmp/install.log
dpkg-query -W -f='${db:Status-Abbrev} ${Package} ${Version}\n' \
  varnolet libfluidsynth3 fluid-soundfont-gm timgm6mb-soundfont fonts-ipafont-gothic fonts-noto-cjk 2>/dev/null |
  grep '^ii' || true
echo "the default soundfont: $(readlink -f /usr/share/sounds/sf3/default-GM.sf3)"
echo "largest packages installed (KiB):"
dpkg-query -W -f='${Installed-Size}\t${Package}\n' | sort -rn | head -n 8
echo "== installed files"
ls /usr/share/applications/org.varnolet.Varnolet.desktop /usr/share/metainfo/org.varnolet.Varnolet.metainfo.xml \
  /usr/share/man/man1/varnolet.1.gz /usr/share/man/ja/man1/varnolet.1.gz /usr/share/doc/varnolet/guide-ja.md \
  /usr/share/qt6/translations/qtbase_ja.qm /usr/share/icons/hicolor/*/apps/org.varnolet.Varnolet.*
echo "varnolet on PATH: $(command -v varnolet)"

echo "== tools for the check (not needed by the program)"
apt-get install -y --no-install-recommends xvfb xauth pulseaudio pulseaudio-utils xdotool x11-utils sox python3 \
  >/tmp/tools.log 2>&1 || { tail -n 20 /tmp/tools.log; exit 1; }

# The check runs on a display and a PulseAudio null sink of its own (tests/support/live),
# which end with it.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
exec python3 "$here/../support/live" --name fresh --no-bus --x --pulseaudio --logs /tmp -- bash "$here/check_installed.sh"
