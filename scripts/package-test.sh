#!/usr/bin/env bash
# The .deb as a publisher gets it: a clean Debian 12 root made with debootstrap, the
# package installed there with `apt-get install ./zubsfx_VERSION_amd64.deb`, and inside it,
# as an ordinary user, a Linux and a Windows installer made of a small tree with
# --sfx linux and --sfx windows; the Linux one is run and the files it installed compared
# with the tree. zubmake --help must find every stub, and man zubmake and man zubsfx must
# show their pages. The .tar.gz is unpacked in the user's home and used the same way.
#
#   scripts/package-test.sh [DEB]   default: the .deb of build/package/out, which
#                                   scripts/package.sh makes first when it is missing
#
# Needs root (debootstrap and chroot) and the Debian package mirror (ZUB_DEBIAN_MIRROR,
# default http://deb.debian.org/debian). Where either is missing it says so and ends with
# 77, the code of a test not run; it never passes without having run.
set -euo pipefail
cd "$(dirname "$0")/.."
source=$(pwd)
mirror=${ZUB_DEBIAN_MIRROR:-http://deb.debian.org/debian}
cache=${ZUB_DEBOOTSTRAP_CACHE:-$HOME/.cache/zubsfx-debootstrap}
skip() {
  echo "package test NOT RUN: $*" >&2
  exit 77
}
fail() {
  echo "package test FAILED: $*" >&2
  exit 1
}

[ "$(id -u)" = 0 ] || skip "debootstrap and chroot need root"
command -v debootstrap >/dev/null || skip "no debootstrap (apt-get install debootstrap)"
unshare --mount true 2>/dev/null || skip "no mount namespace here for the root's /proc"
deb=${1:-}
if [ -z "$deb" ]; then
  deb=$(ls build/package/out/zubsfx_*_amd64.deb 2>/dev/null | head -1 || true)
  if [ -z "$deb" ]; then
    scripts/package.sh >/dev/null
    deb=$(ls build/package/out/zubsfx_*_amd64.deb | head -1)
  fi
fi
deb=$(realpath "$deb")
[ -f "$deb" ] || fail "no package $deb"
tarball=$(ls "$(dirname "$deb")"/zubsfx-*-linux-x86_64.tar.gz 2>/dev/null | head -1 || true)

work=$(mktemp -d /tmp/zubsfx-package-test.XXXXXX)
trap 'rm -rf --one-file-system "$work"' EXIT
root=$work/root
mkdir -p "$cache"
echo "debootstrap bookworm into $root from $mirror"
debootstrap --variant=minbase --cache-dir="$cache" bookworm "$root" "$mirror" \
  >"$work/debootstrap.log" 2>&1 || {
  tail -5 "$work/debootstrap.log" >&2
  # No way to the mirror is this machine's limit, not a fault of the package.
  grep -qiE 'Failed getting release file|Couldn.t download|Temporary failure|Could not resolve' \
    "$work/debootstrap.log" && skip "the Debian mirror $mirror cannot be reached"
  fail "debootstrap failed (log above)"
}
cp "$deb" "$root/tmp/"
[ -z "$tarball" ] || cp "$tarball" "$root/tmp/"
cp "$source/tests/packaging/package_checks.sh" "$root/tmp/"

# Everything runs in a mount namespace of its own: the root's /proc goes away with it.
in_root() {
  unshare --mount --propagation private sh -c \
    'mount -t proc proc "$0/proc" && exec chroot "$0" "$@"' "$root" "$@"
}
export DEBIAN_FRONTEND=noninteractive LC_ALL=C.UTF-8
in_root apt-get update -q >"$work/apt.log" 2>&1 || { tail -5 "$work/apt.log" >&2; fail "apt-get update"; }
# The one command of the README's install; man-db only to read the pages.
in_root sh -c "cd /tmp && apt-get install -y -q ./$(basename "$deb")" \
  >>"$work/apt.log" 2>&1 || { tail -20 "$work/apt.log" >&2; fail "apt-get install ./$(basename "$deb")"; }
in_root apt-get install -y -q man-db >>"$work/apt.log" 2>&1 || fail "apt-get install man-db"
in_root useradd --create-home --shell /bin/bash publisher
in_root /usr/sbin/runuser -u publisher -- env -i HOME=/home/publisher PATH=/usr/bin:/bin \
  LC_ALL=C.UTF-8 bash /tmp/package_checks.sh /tmp/"$(basename "${tarball:-none}")"
echo "package test passed: $(basename "$deb") installed by apt-get in a clean Debian 12 root and used there by an ordinary user"
