#!/usr/bin/env bash
# The Windows installer on a destination it may not write under wine64:
# refused_destination_test.sh BUILD_DIR SOURCE_DIR
# Wine runs as root here, so folder permissions refuse nothing: the destination is a
# read-only mount instead. Silently through /s and through Silent=1: exit code 9 and nothing
# created. Exits 77 (skipped) where no tmpfs can be mounted (it needs root or CAP_SYS_ADMIN).
set -uo pipefail
build=$(cd "$1" && pwd)
source_dir=$(cd "$2" && pwd)
wine_run="$source_dir/tests/windows/wine-run.sh"
stub="$build/src/ui/zubsfx.exe"
zubmake="$build/tools/zubmake/zubmake.exe"

work=$(mktemp -d)
disk="$work/disk"
mkdir -p "$disk"
if ! mount -t tmpfs -o ro,size=64k tmpfs "$disk" 2>/dev/null; then
  rmdir "$disk"
  rm -rf "$work"
  echo "SKIPPED: cannot mount a read-only tmpfs here (needs root or CAP_SYS_ADMIN)"
  exit 77
fi
trap 'umount -l "$disk"; rm -rf "$work"' EXIT
fail() {
  echo "FAILED: $*"
  exit 1
}
cd "$work" || exit 1
mkdir -p app/data
printf 'one\r\n' >app/data/one.txt
printf 'top\r\n' >app/top.txt
printf 'Overwrite=1\r\n' >plain.txt
printf 'Silent=1\r\nOverwrite=1\r\n' >silent.txt
"$wine_run" "$zubmake" --quiet --sfx "$stub" --script plain.txt -o plain.exe app/. >/dev/null ||
  fail "zubmake"
"$wine_run" "$zubmake" --quiet --sfx "$stub" --script silent.txt -o silent.exe app/. >/dev/null ||
  fail "zubmake"

for run in "plain.exe /s" "silent.exe"; do
  # shellcheck disable=SC2086
  (cd "$disk" && "$wine_run" ../$run >/dev/null 2>&1)
  code=$?
  [ "$code" = 9 ] || fail "$run: exit code $code, expected 9"
  left=$(ls -A "$disk")
  [ -z "$left" ] || fail "$run: left $left"
done
echo "refused destination: exit code 9 and nothing created, both ways"
