#!/usr/bin/env bash
# The Windows installer on a full disk under wine64: full_disk_test.sh BUILD_DIR SOURCE_DIR
# Installs into a small tmpfs, silently through /s and through Silent=1: exit code 5, the
# file that did not fit is gone, the one before it is whole. Exits 77 (skipped) where no
# tmpfs can be mounted (it needs root or CAP_SYS_ADMIN).
set -uo pipefail
build=$(cd "$1" && pwd)
source_dir=$(cd "$2" && pwd)
wine_run="$source_dir/tests/windows/wine-run.sh"
stub="$build/src/ui/zubsfx.exe"
zubmake="$build/tools/zubmake/zubmake.exe"

work=$(mktemp -d)
disk="$work/disk"
mkdir -p "$disk"
if ! mount -t tmpfs -o size=300k tmpfs "$disk" 2>/dev/null; then
  rmdir "$disk"
  rm -rf "$work"
  echo "SKIPPED: cannot mount a small tmpfs here (needs root or CAP_SYS_ADMIN)"
  exit 77
fi
trap 'umount -l "$disk"; rm -rf "$work"' EXIT
fail() {
  echo "FAILED: $*"
  exit 1
}
cd "$work" || exit 1
mkdir -p app
printf 'small and whole\r\n' >app/a-small.txt
head -c 614400 /dev/urandom >app/b-large.bin
printf 'Overwrite=1\r\n' >plain.txt
printf 'Silent=1\r\nOverwrite=1\r\n' >silent.txt
"$wine_run" "$zubmake" --quiet --sfx "$stub" --method store --script plain.txt -o plain.exe \
  app/. >/dev/null || fail "zubmake"
"$wine_run" "$zubmake" --quiet --sfx "$stub" --method store --script silent.txt -o silent.exe \
  app/. >/dev/null || fail "zubmake"

for run in "plain.exe /s" "silent.exe"; do
  rm -rf "${disk:?}"/*
  # shellcheck disable=SC2086
  (cd "$disk" && "$wine_run" ../$run >/dev/null 2>&1)
  code=$?
  [ "$code" = 5 ] || fail "$run: exit code $code, expected 5"
  [ ! -e "$disk/b-large.bin" ] || fail "$run: the file that did not fit was left"
  cmp -s app/a-small.txt "$disk/a-small.txt" || fail "$run: a-small.txt is not whole"
  left=$(ls -A "$disk" | grep -v '^a-small.txt$')
  [ -z "$left" ] || fail "$run: left $left"
done
echo "full disk: exit code 5 and no partial file, both ways"
