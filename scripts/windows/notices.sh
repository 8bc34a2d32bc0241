#!/usr/bin/env bash
# Writes the licence files that go out with varnolet.exe, in the zip and the installer:
#   LICENSE.txt               the program's own licence (from data/copyright)
#   THIRD-PARTY-NOTICES.txt   what else is linked into the exe, under which licence,
#                             where Qt's exact source comes from and how to relink;
#                             then each component's copyright file as Debian ships it
#                             and the full text of every licence those files name.
# Usage: scripts/windows/notices.sh QT_PREFIX OUT_DIR
set -euo pipefail
project=$(cd "$(dirname "$0")/../.." && pwd)
qt_prefix=$1 out=$2
mkdir -p "$out"

# data/copyright's MIT paragraph, out of its DEP-5 indentation.
copyright_line=$(sed -n 's/^Copyright: //p' "$project/data/copyright" | head -n 1)
source_url=$(sed -n 's/^Source: //p' "$project/data/copyright" | head -n 1)
{
  echo "Varnolet"
  echo
  echo "Copyright (c) $copyright_line"
  echo
  awk -v RS= '/^License: MIT\n/ { print }' "$project/data/copyright" | sed '1d; s/^ //; s/^\.$//'
} >"$out/LICENSE.txt"

mapfile -t qt < <(bash "$project/scripts/windows/build-qt.sh" --describe)
qt_version=${qt[0]} qt_flags=${qt[2]}
package_version() { dpkg-query -W -f='${Version}' "$1"; }
compiler=g++-mingw-w64-x86-64-posix
bundled=$(cd "$qt_prefix/lib" && ls libQt6Bundled*.a | sed 's/^libQt6Bundled//; s/\.a$//' | paste -sd, - | sed 's/,/, /g')
# Each component's copyright file as installed by Debian, and the package it is from.
copyright_files=(
  "Qt (qtbase) and the third-party code in its source|libqt6core6"
  "Qt's translations (qtbase_ja.qm is built into the exe)|qt6-translations-l10n"
  "The MinGW-w64 runtime and winpthreads|mingw-w64-x86-64-dev"
  "The GCC runtime (libstdc++, libgcc) for MinGW-w64|gcc-mingw-w64-x86-64-posix-runtime"
)

{
  cat <<TEXT
Third-party software in Varnolet for Windows
============================================

varnolet.exe is one file: besides Varnolet's own code (MIT licence, see LICENSE.txt)
it contains, statically linked,

- Qt ${qt_version%%+*} (qtbase: Qt Core, Qt Gui, Qt Widgets and the Windows platform
  plugin), under the GNU Lesser General Public License version 3 (LGPL-3.0), with
  the third-party libraries built into it from Qt's source:
  $bundled, and the smaller pieces Qt's copyright file below lists for those modules;
- Qt's own Japanese translation (qtbase_ja.qm, from Debian's qt6-translations-l10n:
  LGPL-2.1 and GPL-3.0 with the Qt exception, as its copyright file below says);
- the MinGW-w64 runtime and its POSIX threads library, winpthreads (ZPL-2.1,
  MIT/expat and other permissive terms, listed per file below);
- the GCC runtime libraries libstdc++ and libgcc (GPL-3.0 with the GCC Runtime
  Library Exception, which allows them in a program under any licence).

The exact source of the Qt used
-------------------------------
Debian's source package qt6-base, version $qt_version (Debian 12 "bookworm"):
  apt-get source qt6-base=$qt_version
  or https://snapshot.debian.org/package/qt6-base/$qt_version/
built for 64-bit Windows with mingw-w64 ($compiler $(package_version $compiler),
mingw-w64 $(package_version mingw-w64-x86-64-dev)) and configured with
  $(fold -s -w 76 <<<"$qt_flags" | sed 's/ *$//; 2,$s/^/  /')

Relinking with another Qt (LGPL-3.0, section 4)
-----------------------------------------------
You may use a modified Qt with Varnolet. Varnolet's complete source is public under
the MIT licence at $source_url, with the scripts that build this exe on Debian 12:
scripts/windows/build-qt.sh builds Qt from the source package above with the flags
above, and scripts/windows.sh links the program against it and packs it (CMake's
windows workflow preset). To relink with your own Qt, build it as a static library
(the same configure flags are the simplest way), set the environment variable
VARNOLET_QT_WINDOWS to the folder it is installed in and run
"cmake --workflow --preset windows": the result is build/windows/varnolet.exe with
your Qt in it. Varnolet's own licence lets you modify it for your own use and
reverse-engineer it for debugging such modifications.

TEXT
  for entry in "${copyright_files[@]}"; do
    title=${entry%%|*} package=${entry#*|}
    printf '\n%s\n%s\n' "$title: /usr/share/doc/$package/copyright (Debian package $package $(package_version "$package"))" \
      "$(printf '%*s' 78 '' | tr ' ' '=')"
    cat "/usr/share/doc/$package/copyright"
  done

  # The copyright files refer to licences by their place on a Debian system, which a
  # Windows user does not have: every licence they name follows in full.
  licences=$(for entry in "${copyright_files[@]}"; do cat "/usr/share/doc/${entry#*|}/copyright"; done |
    grep -o '/usr/share/common-licenses/[A-Za-z0-9.+-]*[A-Za-z0-9+]' |
    while read -r licence; do [ -f "$licence" ] && realpath "$licence"; done | sort -u)
  for licence in $licences; do
    printf '\n%s\n%s\n' "$licence" "$(printf '%*s' 78 '' | tr ' ' '=')"
    cat "$licence"
  done
} >"$out/THIRD-PARTY-NOTICES.txt"
