#!/usr/bin/env bash
# Whole-install benchmark on Windows, under wine: a silent install (/s) of the same tree by
# the i686 stub under 32-bit wine and, when built, its x86_64 twin under wine64, beside NSIS
# installers of the tree made with makensis (/SOLID lzma and zlib), repetitions interleaved,
# each into an empty folder. Printed are the median wall-clock seconds, the ratio to NSIS
# /SOLID lzma, the median processor time of the installer's process, its peak memory, and
# the system calls per file of one more run under strace (the wine server's included).
#
# Usage: bench/win_install_bench.sh [--quick] [--work DIR] [--reps N] [--no-trace]
#   --quick      a corpus of /usr/include only (bench/corpus.sh)
#   --work DIR   corpus, installers and installs (default /tmp/zub-win-install-bench)
#   --reps N     repetitions (default 5)
#   --no-trace   leave out the strace runs
# ZUB_BENCH_STUB32 and ZUB_BENCH_STUB64 name other stubs (empty: no x86_64 run).
# Needs build/native-release (zubmake), build/win32 (the stub), optionally build/win64, and
# wine, Xvfb, nsis, strace and GNU time (apt-get install nsis strace time xvfb).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

work=/tmp/zub-win-install-bench
quick=0
reps=5
trace=1
while [ $# -gt 0 ]; do
  case "$1" in
    --quick) quick=1 ;;
    --work) work=$2; shift ;;
    --reps) reps=$2; shift ;;
    --no-trace) trace=0 ;;
    *) echo "usage: $0 [--quick] [--work DIR] [--reps N] [--no-trace]" >&2; exit 2 ;;
  esac
  shift
done
zubmake=$root/build/native-release/tools/zubmake/zubmake
stub32=${ZUB_BENCH_STUB32:-$root/build/win32/src/front/zubsfx.exe}
stub64=${ZUB_BENCH_STUB64-$root/build/win64/src/front/zubsfx.exe}
for tool in makensis Xvfb /usr/bin/time /usr/lib/wine/wine; do
  command -v "$tool" >/dev/null || { echo "$tool is missing" >&2; exit 1; }
done
[ "$trace" = 0 ] || command -v strace >/dev/null || { echo "strace is missing" >&2; exit 1; }
[ -x "$zubmake" ] && [ -f "$stub32" ] || { echo "build native-release and win32 first" >&2; exit 1; }

. bench/corpus.sh
make_win_corpus "$work" "$quick"
files=$(find "$corpus" -type f | wc -l)
bytes=$(du -sb --apparent-size "$corpus" | cut -f1)
echo "corpus: $files files, $bytes bytes" >&2

# Installers: ours, normal --solid, on both stubs; NSIS, solid lzma and zlib.
"$zubmake" -q --method normal --solid -o "$work/corpus.zub" "$corpus"
kinds=()
cat "$stub32" "$work/corpus.zub" > "$work/setup-i686.exe"
kinds+=(i686)
if [ -n "$stub64" ] && [ -f "$stub64" ]; then
  cat "$stub64" "$work/corpus.zub" > "$work/setup-x86_64.exe"
  kinds+=(x86_64)
fi
for compressor in "/SOLID lzma" zlib; do
  name=nsis-${compressor#/SOLID }
  [ "$compressor" = zlib ] || name=nsis-solid-lzma
  cat > "$work/$name.nsi" <<NSI
Name "bench"
OutFile "$work/setup-$name.exe"
SetCompressor $compressor
SilentInstall silent
RequestExecutionLevel user
InstallDir "\$EXEDIR\\out"
Section
  SetOutPath "\$INSTDIR"
  File /r "$corpus"
SectionEnd
NSI
  makensis -V1 "$work/$name.nsi" >/dev/null
  kinds+=("$name")
done

# A display and prefixes of the benchmark's own.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
trap 'kill $xvfb 2>/dev/null' EXIT
export DISPLAY=":$(head -n1 "$work/display")" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree="
prefix32=${ZUB_BENCH_PREFIX32:-$HOME/.cache/zubsfx-wine32-bench}
prefix64=${ZUB_BENCH_PREFIX:-$HOME/.cache/zubsfx-wine-bench}
# The loader and prefix of a kind; the server is started before the clock is.
loader_of() { case $1 in x86_64) echo /usr/lib/wine/wine64 ;; *) echo /usr/lib/wine/wine ;; esac; }
prefix_of() { case $1 in x86_64) echo "$prefix64" ;; *) echo "$prefix32" ;; esac; }
for kind in "${kinds[@]}"; do
  WINEPREFIX=$(prefix_of "$kind") "$(loader_of "$kind")" wineboot -i >/dev/null 2>&1 || true
done
winpath() { printf 'Z:%s' "${1//\//\\}"; }
args_of() {
  case $1 in nsis-*) echo "/S /D=$(winpath "$work/out")" ;; *) echo /s ;; esac
}

# One timed run into an empty folder: appends "seconds cpu-seconds peak-KiB".
run() {
  local kind=$1 loader prefix
  loader=$(loader_of "$kind")
  prefix=$(prefix_of "$kind")
  rm -rf "$work/out" && mkdir "$work/out"
  # shellcheck disable=SC2046
  (cd "$work/out" && WINEPREFIX=$prefix /usr/bin/time -f '%e %U %S %M' -o "$work/time.txt" \
    "$loader" "$work/setup-$kind.exe" $(args_of "$kind") >/dev/null 2>&1)
  awk '{ printf "%s %.2f %s\n", $1, $2 + $3, $4 }' "$work/time.txt" | tail -1 >> "$work/times-$kind"
}
rm -f "$work"/times-*
for rep in $(seq 1 "$reps"); do
  for kind in "${kinds[@]}"; do
    run "$kind"
    if [ "$rep" = 1 ]; then
      diff -r "$corpus" "$work/out/corpus" >/dev/null || { echo "installed tree differs: $kind" >&2; exit 1; }
    fi
  done
  echo "repetition $rep of $reps done" >&2
done

# System calls per file: one more run of each under strace, which follows the wine server
# too when the run starts it (the prefix's server is let go first).
declare -A calls
if [ "$trace" = 1 ]; then
  for kind in "${kinds[@]}"; do
    prefix=$(prefix_of "$kind")
    WINEPREFIX=$prefix /usr/lib/wine/wineserver -w
    rm -rf "$work/out" && mkdir "$work/out"
    # shellcheck disable=SC2046
    (cd "$work/out" && WINEPREFIX=$prefix strace -f -c -o "$work/strace-$kind.txt" \
      "$(loader_of "$kind")" "$work/setup-$kind.exe" $(args_of "$kind") >/dev/null 2>&1)
    calls[$kind]=$(awk '$NF == "total" { print $(NF - 2) }' "$work/strace-$kind.txt")
  done
fi
rm -rf "$work/out"

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
base=$(cut -d' ' -f1 "$work/times-nsis-solid-lzma" | median)
echo
echo "Corpus: $files files, $bytes bytes; medians of $reps runs, under wine."
echo
echo "| silent install | seconds | ratio to NSIS /SOLID lzma | processor seconds | peak memory (MiB) | system calls per file |"
echo "|---|---:|---:|---:|---:|---:|"
for kind in "${kinds[@]}"; do
  seconds=$(cut -d' ' -f1 "$work/times-$kind" | median)
  cpu=$(cut -d' ' -f2 "$work/times-$kind" | median)
  peak=$(cut -d' ' -f3 "$work/times-$kind" | sort -n | tail -1)
  case $kind in
    i686) label="zubsfx i686, normal --solid" ;;
    x86_64) label="zubsfx x86_64, normal --solid" ;;
    nsis-solid-lzma) label="NSIS /SOLID lzma" ;;
    nsis-zlib) label="NSIS zlib" ;;
  esac
  awk -v l="$label" -v s="$seconds" -v b="$base" -v c="$cpu" -v p="$peak" -v n="${calls[$kind]:-}" -v f="$files" \
    'BEGIN { printf "| %s | %.2f | %.2f | %.2f | %.1f | %s |\n", l, s, s / b, c, p / 1024, n == "" ? "-" : sprintf("%.0f", n / f) }'
done
