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
    # Its users read Japanese: the menu shows the entry in Japanese too.
    for localized in 'Name\[ja\]' 'Comment\[ja\]' 'Keywords\[ja\]'; do
      check "${localized//\\/} is given" "yes" "$([ -n "$(key "$localized")" ] && echo yes || echo no)"
    done
    ;;
  metainfo)
    set +e
    report=$(appstreamcli validate --no-net --strict "$file" 2>&1)
    status=$?
    set -e
    echo "$report"
    check "appstreamcli validate --no-net --strict passes" 0 "$status"
    # The component id, its launchable desktop entry, the newest release, and how many
    # Japanese summaries and description paragraphs there are, one a line.
    { read -r component; read -r launchable; read -r release; read -r japanese; } < <(/usr/bin/python3 - "$file" <<'PY'
import sys
import xml.etree.ElementTree as tree
root = tree.parse(sys.argv[1]).getroot()
ja = {"{http://www.w3.org/XML/1998/namespace}lang": "ja"}
def japanese(path):
    return sum(1 for e in root.findall(path) if e.attrib == ja and e.text.strip())
print(root.findtext("id"))
print(root.findtext("launchable[@type='desktop-id']"))
print(root.find("releases/release").get("version"))
print(f"{japanese('summary')} {japanese('description/p')}")
PY
)
    check "file named for the application id" "$id.metainfo.xml" "$(basename "$file")"
    check "component id" "$id" "$component"
    check "launchable desktop entry" "$id.desktop" "$launchable"
    check "newest release is this version" "$version" "$release"
    check "one Japanese summary" 1 "${japanese% *}"
    check "a Japanese description" yes "$([ "${japanese#* }" -gt 0 ] && echo yes || echo no)"
    ;;
  *)
    echo "usage: $0 desktop-entry|metainfo FILE APPLICATION_ID VERSION" >&2
    exit 2
    ;;
esac
exit "$failed"
