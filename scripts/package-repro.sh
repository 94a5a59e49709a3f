#!/usr/bin/env bash
# The packages are reproducible: scripts/package.sh twice, in two build folders of
# different paths, with the same SOURCE_DATE_EPOCH, must give byte-identical packages.
#   scripts/package-repro.sh [ROOT]   (default build/repro: ROOT/first and ROOT/second)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(realpath -m "${1:-build/repro}")
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
export SOURCE_DATE_EPOCH
scripts/package.sh "$root/first" >/dev/null
scripts/package.sh "$root/second-build" >/dev/null
faults=0
for package in "$root"/first/out/*; do
  name=$(basename "$package")
  if cmp -s "$package" "$root/second-build/out/$name"; then
    echo "same bytes: $name ($(stat -c %s "$package") bytes, sha256 $(sha256sum <"$package" | cut -c1-16)...)"
  else
    echo "FAIL: $name differs between the two builds" >&2
    faults=$((faults + 1))
  fi
done
[ "$(ls "$root/first/out" | wc -l)" = 3 ] || { echo "FAIL: not three packages" >&2; exit 1; }
[ "$faults" = 0 ]
