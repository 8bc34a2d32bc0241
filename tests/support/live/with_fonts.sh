#!/usr/bin/env bash
# with_fonts.sh SF2 SF3 COMMAND...: runs COMMAND where the system's soundfont folders hold
# only SF2 as /usr/share/sounds/sf2/default-GM.sf2 and SF3 as
# /usr/share/sounds/sf3/default-GM.sf3 (a tmpfs over each, in a mount namespace of its
# own, so the machine's fonts stay as they are). COMMAND takes this script's process,
# so a signal sent to it reaches COMMAND itself.
set -euo pipefail

if [ "${VARNOLET_IN_FONTS_NAMESPACE:-}" != 1 ]; then
  export VARNOLET_IN_FONTS_NAMESPACE=1
  if [ "$(id -u)" -ne 0 ]; then
    exec unshare --map-root-user --mount --propagation private bash "$0" "$@"
  fi
  # Inside a chroot the root is no mount point, and unshare cannot make it private:
  # the namespace then keeps its mounts' propagation, which for a chroot run in a
  # namespace of its own is private already.
  unshare --mount --propagation private true 2>/dev/null &&
    exec unshare --mount --propagation private bash "$0" "$@"
  exec unshare --mount --propagation unchanged bash "$0" "$@"
fi
unset VARNOLET_IN_FONTS_NAMESPACE

sf2=$(realpath "$1") sf3=$(realpath "$2")
shift 2
for directory in /usr/share/sounds/sf2 /usr/share/sounds/sf3; do
  mkdir -p "$directory"
  mount -t tmpfs tmpfs "$directory"
done
cp "$sf2" /usr/share/sounds/sf2/default-GM.sf2
cp "$sf3" /usr/share/sounds/sf3/default-GM.sf3
exec "$@"
