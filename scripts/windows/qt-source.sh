#!/usr/bin/env bash
# Fetches and unpacks Debian's qtbase source for the given version into the given
# directory, through a private apt configuration: the system's apt setup is left as
# it is. Usage: scripts/windows/qt-source.sh VERSION DEST
set -euo pipefail
version=$1 dest=$2

if [ -f "$dest/.unpacked" ]; then exit 0; fi
work=$(mktemp -d "${dest%/*}/fetch.XXXXXX")
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/lists/partial" "$work/archives/partial"
cat >"$work/sources.list" <<SOURCES
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm main
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm-updates main
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian-security bookworm-security main
SOURCES
apt_private=(
  -o "Dir::Etc::SourceList=$work/sources.list"
  -o "Dir::Etc::SourceParts=/dev/null"
  -o "Dir::State::Lists=$work/lists"
  -o "Dir::Cache::Archives=$work/archives"
  -o "Debug::NoLocking=1"
  -o "APT::Sandbox::User=root"
)
apt-get -qq "${apt_private[@]}" update
(cd "$work" && apt-get -qq "${apt_private[@]}" source --download-only "qt6-base=$version")
dpkg-source --no-check -x "$work"/qt6-base_*.dsc "$work/qtbase" >/dev/null
rm -rf "$dest"
mv "$work/qtbase" "$dest"
touch "$dest/.unpacked"
