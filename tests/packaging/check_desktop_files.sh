#!/usr/bin/env bash
# Validates the desktop entry or the AppStream metainfo as the desktop's own tools
# read them, and checks that both name the program by the one application id.
# Usage: check_desktop_files.sh desktop-entry|metainfo FILE APPLICATION_ID VERSION
set -euo pipefail
kind=$1 file=$2 id=$3 version=$4
failed=0
check() {  # check NAME EXPECTED ACTUAL
  if [ "$2" = "$3" ]; then
    echo "PASS: $1"
  else
    echo "FAIL: $1: expected '$2', found '$3'"
    failed=1
  fi
}

case "$kind" in
  desktop-entry)
    # It exits 0 on warnings, which must not pass either.
    set +e
    report=$(desktop-file-validate "$file" 2>&1)
    status=$?
    set -e
    check "desktop-file-validate reports nothing" "0:" "$status:$report"
    key() { sed -n "s/^$1=//p" "$file"; }
    check "file named for the application id" "$id.desktop" "$(basename "$file")"
    check "Icon is the application id" "$id" "$(key Icon)"
    check "StartupWMClass is the application id" "$id" "$(key StartupWMClass)"
    check "Exec starts the program on PATH" "varnolet" "$(key Exec)"
    ;;
  metainfo)
    set +e
    report=$(appstreamcli validate --no-net --strict "$file" 2>&1)
    status=$?
    set -e
    echo "$report"
    check "appstreamcli validate --no-net --strict passes" 0 "$status"
    # The component id, its launchable desktop entry and the newest release, one a line.
    { read -r component; read -r launchable; read -r release; } < <(/usr/bin/python3 - "$file" <<'PY'
import sys
import xml.etree.ElementTree as tree
root = tree.parse(sys.argv[1]).getroot()
print(root.findtext("id"))
print(root.findtext("launchable[@type='desktop-id']"))
print(root.find("releases/release").get("version"))
PY
)
    check "file named for the application id" "$id.metainfo.xml" "$(basename "$file")"
    check "component id" "$id" "$component"
    check "launchable desktop entry" "$id.desktop" "$launchable"
    check "newest release is this version" "$version" "$release"
    ;;
  *)
    echo "usage: $0 desktop-entry|metainfo FILE APPLICATION_ID VERSION" >&2
    exit 2
    ;;
esac
exit "$failed"
