#!/usr/bin/env bash
# The check an installer makes of its own file at start-up, on one installer of 1 GiB
# (stored noise, so that the installer is as large as its files):
#   - Linux: the stub's --check with the file cached, beside reading the file (cat) and
#     cksum of it, and the silent install (/s) of the same installer;
#   - Windows (unless --no-wine): the silent install by the i686 stub under 32-bit wine of the
#     installer and of a copy whose check record is emptied (which checks nothing): the
#     difference is what the check costs there.
# Repetitions are interleaved; printed are medians of wall-clock seconds.
#
# Usage: bench/check_bench.sh [--size MIB] [--reps N] [--work DIR] [--no-wine]
# Needs build/native-release (zubmake, zubsfx) and, for the wine part, build/win32, wine
# and Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

size=1024
reps=5
work=/tmp/zub-check-bench
wine=1
while [ $# -gt 0 ]; do
  case "$1" in
    --size) size=$2; shift ;;
    --reps) reps=$2; shift ;;
    --work) work=$2; shift ;;
    --no-wine) wine=0 ;;
    *) echo "usage: $0 [--size MIB] [--reps N] [--work DIR] [--no-wine]" >&2; exit 2 ;;
  esac
  shift
done
zubmake=$root/build/native-release/tools/zubmake/zubmake
stub=$root/build/native-release/src/front/zubsfx
stub32=$root/build/win32/src/front/zubsfx.exe
[ -x "$zubmake" ] && [ -x "$stub" ] || { echo "build native-release first" >&2; exit 1; }
[ "$wine" = 0 ] || [ -f "$stub32" ] || { echo "build win32 first, or give --no-wine" >&2; exit 1; }

mkdir -p "$work/in"
trap 'rm -rf "$work/out"' EXIT
if [ "$(stat -c %s "$work/in/noise.bin" 2>/dev/null || echo 0)" != $((size << 20)) ]; then
  head -c $((size << 20)) /dev/urandom > "$work/in/noise.bin"
fi
"$zubmake" -q --method store --sfx "$stub" -o "$work/setup" "$work/in/."
installer_bytes=$(stat -c %s "$work/setup")

seconds() {  # runs "$@", prints its wall-clock seconds
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1 || true
  end=$(date +%s.%N)
  printf '%.3f\n' "$(echo "$end - $start" | bc)"
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
install_into_empty() {
  rm -rf "$work/out" && mkdir "$work/out"
  (cd "$work/out" && "$@")
}

"$work/setup" --check >/dev/null  # the file in the cache; fails here if the check does
rm -f "$work"/times-*
for _ in $(seq 1 "$reps"); do
  seconds "$work/setup" --check >> "$work/times-check"
  seconds cat "$work/setup" >> "$work/times-cat"
  seconds cksum "$work/setup" >> "$work/times-cksum"
  seconds install_into_empty "$work/setup" /s >> "$work/times-install"
done

if [ "$wine" = 1 ]; then
  "$zubmake" -q --method store --sfx "$stub32" -o "$work/setup-i686.exe" "$work/in/."
  python3 - "$work/setup-i686.exe" "$work/unchecked-i686.exe" <<'PY'
import sys
data = bytearray(open(sys.argv[1], 'rb').read())
tag = data.find(b'\x7fzschk\x1b\x01')
data[tag + 8:tag + 32] = bytes(24)
open(sys.argv[2], 'wb').write(data)
PY
  exec 3>"$work/display"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
  trap 'kill $xvfb 2>/dev/null; rm -rf "$work/out"' EXIT
  export DISPLAY=":$(head -n1 "$work/display")" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree="
  export WINEPREFIX=${ZUB_BENCH_PREFIX32:-$HOME/.cache/zubsfx-wine32-bench}
  /usr/lib/wine/wine wineboot -i >/dev/null 2>&1 || true
  cat "$work/setup-i686.exe" "$work/unchecked-i686.exe" > /dev/null
  for _ in $(seq 1 "$reps"); do
    for kind in setup unchecked; do
      seconds install_into_empty /usr/lib/wine/wine "$work/$kind-i686.exe" /s >> "$work/times-wine-$kind"
    done
  done
  [ "$(stat -c %s "$work/out/noise.bin")" = $((size << 20)) ] || { echo "the wine install failed" >&2; exit 1; }
fi

echo
echo "Installer: $installer_bytes bytes; medians of $reps runs, the file cached."
echo
echo "| run | seconds |"
echo "|---|---:|"
echo "| Linux stub: --check | $(median < "$work/times-check") |"
echo "| cat of the installer | $(median < "$work/times-cat") |"
echo "| cksum of the installer | $(median < "$work/times-cksum") |"
echo "| Linux stub: /s (check and install) | $(median < "$work/times-install") |"
if [ "$wine" = 1 ]; then
  checked=$(median < "$work/times-wine-setup")
  unchecked=$(median < "$work/times-wine-unchecked")
  echo "| i686 stub under wine: /s with its check | $checked |"
  echo "| i686 stub under wine: /s, record emptied | $unchecked |"
  echo "| i686: the check (difference) | $(printf '%.3f' "$(echo "$checked - $unchecked" | bc)") |"
fi
