#!/usr/bin/env bash
# The Windows installer on a full disk under wine: full_disk_test.sh BUILD_DIR SOURCE_DIR
# Installs into a small tmpfs, silently through /s and through Silent=1: exit code 5, the
# file that did not fit is gone, the one before it is whole. Exits 77 (skipped) where no
# tmpfs can be mounted (it needs root or CAP_SYS_ADMIN).
set -uo pipefail
. "$(dirname "$0")/wine_test_common.sh" "$1" "$2"
work_on_tmpfs size=300k "a small tmpfs"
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
