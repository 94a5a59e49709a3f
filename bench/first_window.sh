#!/usr/bin/env bash
# Time to the first window of an installer under wine, as a Linux user runs one: a fresh
# prefix with nothing disabled (so wine's browser library is there, with no engine).
#   bench/first_window.sh [WIN64_BUILD] [WIN32_BUILD] [RUNS]
# Defaults: build/win64, build/win32, 5 runs. The win64 stub runs under wine64; the i686
# stub of WIN32_BUILD under /usr/bin/wine, where that is there. The driver of
# WIN64_BUILD/tests/windows watches for the window. Three installers each:
#   text     a script Text: the main dialog
#   license  a License: the license dialog
#   floor    Silent=2 and a file to replace: the replace prompt, with no text shown at all;
#            the cost of wine itself and of the installer without its text views
# Each time is from the start of the wine command to the driver seeing the window, with
# wine's server and desktop already running (as they are once any program of the prefix
# has run). Prints one line per stub and installer: the median and every run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build64=$(cd "${1:-$root/build/win64}" && pwd)
build32=$(cd "${2:-$root/build/win32}" 2>/dev/null && pwd || echo "${2:-$root/build/win32}")
runs=${3:-5}
driver="$build64/tests/windows/dialog_driver.exe"
zubmake="$build64/tools/zubmake/zubmake.exe"
wine64=/usr/lib/wine/wine64
for f in "$driver" "$zubmake" "$build64/src/front/zubsfx.exe"; do
  [ -f "$f" ] || { echo "missing $f: build the win64 preset first" >&2; exit 1; }
done
command -v Xvfb >/dev/null || { echo "Xvfb is not installed" >&2; exit 1; }

work=$(mktemp -d)
export WINEPREFIX="$work/prefix" WINEDEBUG=-all
unset WINEDLLOVERRIDES
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$work/display")"
cleanup() {
  /usr/lib/wine/wineserver -k 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

echo "making a fresh prefix..." >&2
mkdir -p "$WINEPREFIX"
"$wine64" wineboot -i >/dev/null 2>&1
/usr/lib/wine/wineserver -w
/usr/lib/wine/wineserver -p
"$wine64" reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f >/dev/null 2>&1

mkdir -p "$work/app"
printf 'first file\r\n' >"$work/app/a.txt"
printf 'Title=Bench text\r\nText\r\n{\r\nWelcome to the demo.\r\n}\r\n' >"$work/text.txt"
printf 'Title=Bench\r\nLicense=Bench terms\r\n{\r\nUse them well.\r\n}\r\n' >"$work/license.txt"
printf 'Title=Bench floor\r\nSilent=2\r\n' >"$work/floor.txt"
declare -A caption=([text]="Bench text" [license]="Bench terms" [floor]="Confirm file replace")

# One run: prints the seconds from the start of the installer to its window; ends it.
measure() {
  local loader=$1 exe=$2 kind=$3 dir
  dir=$(mktemp -d -p "$work")
  printf 'old' >"$dir/a.txt"
  # The driver first, so that its own start is not counted.
  "$wine64" "$driver" wait "${caption[$kind]}" >/dev/null 2>&1 &
  local watcher=$!
  sleep 0.5
  local start end
  start=$(date +%s%N)
  (cd "$dir" && exec "$loader" "$exe") >/dev/null 2>&1 &
  local installer=$!
  wait "$watcher"
  end=$(date +%s%N)
  # Cancel, Decline, or Cancel on the prompt and then Close, ends it.
  case $kind in
    floor) "$wine64" "$driver" click "${caption[$kind]}" 113 click "Bench floor" 1 ;;
    *) "$wine64" "$driver" click "${caption[$kind]}" 2 ;;
  esac >/dev/null 2>&1 || true
  for _ in $(seq 100); do kill -0 "$installer" 2>/dev/null || break; sleep 0.1; done
  kill "$installer" 2>/dev/null || true
  wait "$installer" 2>/dev/null || true
  echo "scale=2; ($end - $start) / 1000000000" | bc
}

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}'; }

bench_stub() {
  local label=$1 loader=$2 stub=$3 kind exe times
  for kind in text license floor; do
    exe="$work/$label-$kind.exe"
    (cd "$work" && "$wine64" "$zubmake" --quiet --sfx "$stub" --script "$kind.txt" -o "$exe" app/.) \
      >/dev/null 2>&1 || { echo "zubmake failed for $label $kind" >&2; exit 1; }
    times=$(for _ in $(seq "$runs"); do measure "$loader" "$exe" "$kind"; done)
    printf '%-6s %-8s median %5s s  (runs: %s)\n' "$label" "$kind" "$(median <<<"$times")" \
      "$(echo $times)"
  done
}

bench_stub win64 "$wine64" "$build64/src/front/zubsfx.exe"
if [ -x /usr/lib/wine/wine ] && [ -f "$build32/src/front/zubsfx.exe" ]; then
  bench_stub i686 /usr/bin/wine "$build32/src/front/zubsfx.exe"
else
  echo "i686    skipped: no 32-bit wine or no $build32/src/front/zubsfx.exe" >&2
fi
