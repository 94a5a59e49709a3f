#!/usr/bin/env bash
# The Windows installer on a destination it may not write under wine:
# refused_destination_test.sh BUILD_DIR SOURCE_DIR
# Wine runs as root here, so folder permissions refuse nothing: the destination is a
# read-only mount instead. Silently through /s and through Silent=1: exit code 9 and nothing
# created. Exits 77 (skipped) where no tmpfs can be mounted (it needs root or CAP_SYS_ADMIN).
set -uo pipefail
. "$(dirname "$0")/wine_test_common.sh" "$1" "$2"
work_on_tmpfs ro,size=64k "a read-only tmpfs"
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
