#!/usr/bin/env bash
# Builds the Debian package with scripts/package.sh into a folder of its own and checks
# what a user installs: the files a desktop program needs, the dependencies a fresh
# system must pull, the version throughout, and lintian's verdict.
# Usage: package_test.sh SOURCE_DIR APPLICATION_ID VERSION
set -euo pipefail
source_dir=$1 id=$2 version=$3

output=$(mktemp -d "${TMPDIR:-/tmp}/varnolet-package.XXXXXX")
trap 'rm -rf "$output"' EXIT
bash "$source_dir/scripts/package.sh" "$output/dist" | tee "$output/log"
deb=$(tail -n 1 "$output/log")

failed=0
check() {  # check NAME COMMAND...: passes when the command does
  local name=$1
  shift
  if "$@"; then echo "PASS: $name"; else echo "FAIL: $name"; failed=1; fi
}
line_in() { grep -qxF -- "$1" <<<"$2"; }

expected=varnolet_${version}_$(dpkg --print-architecture).deb
check "the last line printed is the package: $deb" [ "$deb" = "$output/dist/$expected" ]
check "the package is the only file written" [ "$(ls -A "$output/dist")" = "$expected" ]

files=$(dpkg-deb --contents "$deb" | awk '{print $6}' | sed 's|^\./|/|')
for path in \
  /usr/bin/varnolet \
  "/usr/share/applications/$id.desktop" \
  "/usr/share/metainfo/$id.metainfo.xml" \
  "/usr/share/icons/hicolor/scalable/apps/$id.svg" \
  /usr/share/icons/hicolor/{16x16,32x32,48x48,64x64,128x128,256x256}/apps/"$id.png" \
  /usr/share/man/man1/varnolet.1.gz \
  /usr/share/man/ja/man1/varnolet.1.gz \
  /usr/share/doc/varnolet/copyright \
  /usr/share/doc/varnolet/changelog.gz \
  /usr/share/doc/varnolet/guide-ja.md; do
  check "holds $path" line_in "$path" "$files"
done

root="$output/root"
dpkg-deb --extract "$deb" "$root"
for png in "$root"/usr/share/icons/hicolor/*x*/apps/"$id.png"; do
  size=$(basename "$(dirname "$(dirname "$png")")")
  check "the $size icon is ${size/x/ x } pixels" grep -q "PNG image data, ${size/x/ x }," <<<"$(file -b "$png")"
done
# The metainfo as the software centre reads it from the installed tree: with its
# desktop entry and icon found beside it.
check "appstreamcli validate-tree --no-net --strict passes" appstreamcli validate-tree --no-net --strict "$root"
check "the program is stripped" grep -q ', stripped' <<<"$(file -b "$root/usr/bin/varnolet")"
check "the changelog's newest entry is $version" \
  grep -q "^varnolet ($version) " <<<"$(zcat "$root/usr/share/doc/varnolet/changelog.gz" | head -n 1)"
check "the package's version is $version" [ "$(dpkg-deb --field "$deb" Version)" = "$version" ]

depends=$(dpkg-deb --field "$deb" Depends)
echo "Depends: $depends"
relations=$(tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/ *$//')
for wanted in "fluid-soundfont-gm | timgm6mb-soundfont" "fonts-ipafont-gothic | fonts-noto-cjk" libfluidsynth3 libpulse0 \
  qt6-translations-l10n; do
  check "Depends names $wanted" line_in "$wanted" "$relations"
done
check "Depends names the Qt libraries the program links" grep -q '^libqt6widgets6 (>= ' <<<"$relations"
recommends=$(dpkg-deb --field "$deb" Recommends | tr ',' '\n' | sed 's/^ *//; s/ *$//')
check "Recommends the full GM soundfont" line_in fluid-soundfont-gm "$recommends"
check "Recommends Qt's Wayland platform" line_in qt6-wayland "$recommends"

# No error and no warning; pedantic and informational tags are shown for a look.
tags=$(lintian --display-level '>=pedantic' "$deb" 2>&1 | grep -v '^running with root privileges' || true)
echo "lintian: ${tags:-no tags}"
check "lintian reports no error and no warning" test -z "$(grep -E '^[EW]: ' <<<"$tags")"

exit "$failed"
