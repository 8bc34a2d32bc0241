#!/usr/bin/env bash
# The manual pages as man shows them: no warning from man or groff at the widths of a
# usual terminal (lintian reads them at 80 columns), a name line the whatis database
# indexes, and the Japanese guide named.
# Usage: check_manual_pages.sh PAGE...
set -euo pipefail
export LC_ALL=C.UTF-8
failed=0
check() {  # check NAME COMMAND...: passes when the command does
  local name=$1
  shift
  if "$@"; then echo "PASS: $name"; else echo "FAIL: $name"; failed=1; fi
}

for page in "$@"; do
  for width in 80 100 132; do
    warnings=$(MANWIDTH=$width man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || echo "$warnings"
    check "$page at $width columns: man and groff warn of nothing" test -z "$warnings"
  done
  check "$page: the whatis line names varnolet" grep -q '^[^:]*: "varnolet - .' <<<"$(lexgrog "$page")"
  check "$page: names the Japanese guide" grep -q 'guide-ja\.md' <<<"$(MANWIDTH=200 man -E UTF-8 -l "$page" 2>/dev/null)"
done
exit "$failed"
