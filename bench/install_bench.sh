#!/usr/bin/env bash
# Whole-install benchmark: a silent install by the Linux stub against `tar -xzf` and
# `tar --zstd -xf` of the same files, in one run, repetitions interleaved so that all see the
# same load.
#
# The corpus is the packing benchmark's (bench/pack_bench.sh): a copy of this machine's
# /usr/include and /usr/share/doc and four large programs (python3, perl, git, vim), without
# symbolic links. It is packed once per method with zubmake (solid and not), once as a tar
# with gzip -6 and once as a tar with zstd -19. Each repetition then installs every archive
# with `setup /s` into an empty folder and unpacks each tarball (`tar -xzf`, `tar --zstd
# -xf`) into another; the first installed tree of each archive is compared with the corpus.
# Printed are the median wall-clock seconds, the ratios to both tar medians, and the peak
# memory (maximum resident set).
#
# Usage: bench/install_bench.sh [--quick] [--work DIR] [--build DIR] [--reps N] [--methods "M..."]
#   --quick        a corpus of /usr/include only
#   --work DIR     where the corpus, archives and installs go (default /tmp/zub-install-bench;
#                  the packing benchmark's folder may be given to reuse its corpus)
#   --build DIR    the build tree with zubmake and the stub (default build/native-release)
#   --reps N       repetitions (default 5)
#   --methods M    zubmake methods to pack with (default "fast normal": the LZ methods)
# Needs gzip, zstd and GNU time (apt-get install gzip zstd time); a bench tool, so the
# build's install-deps script does not install them.
set -euo pipefail
cd "$(dirname "$0")/.."

work=/tmp/zub-install-bench
build=build/native-release
quick=0
reps=5
methods="fast normal"
while [ $# -gt 0 ]; do
  case "$1" in
    --quick) quick=1 ;;
    --work) work=$2; shift ;;
    --build) build=$2; shift ;;
    --reps) reps=$2; shift ;;
    --methods) methods=$2; shift ;;
    *) echo "usage: $0 [--quick] [--work DIR] [--build DIR] [--reps N] [--methods \"M...\"]" >&2; exit 2 ;;
  esac
  shift
done
zubmake=$(realpath "$build/tools/zubmake/zubmake")
stub=$(realpath "$build/src/front/zubsfx")
for tool in gzip zstd tar /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "$tool is missing" >&2; exit 1; }
done
[ -x "$zubmake" ] && [ -x "$stub" ] || { echo "build zubmake and zubsfx in $build first" >&2; exit 1; }

# The corpus (bench/corpus.sh), shared with the other benchmark under one --work.
. bench/corpus.sh
make_corpus "$work" "$quick"
files=$(find "$corpus" -type f | wc -l)
bytes=$(du -sb --apparent-size "$corpus" | cut -f1)
echo "corpus: $files files, $bytes bytes" >&2

tar -C "$work" -cf - corpus | gzip -6 > "$work/corpus.tar.gz"
tar -C "$work" -cf - corpus | zstd -q -19 -T0 -o "$work/corpus.tar.zst" -f
kinds=()
for method in $methods; do
  for solid in "" --solid; do
    name=$method${solid:+-solid}
    "$zubmake" -q --method "$method" $solid -o "$work/$name.zub" "$corpus"
    cat "$stub" "$work/$name.zub" > "$work/setup-$name"
    chmod +x "$work/setup-$name"
    kinds+=("$name")
  done
done

# One timed run in an empty folder: appends "seconds peak-KiB" to the kind's results.
run() {
  local kind=$1
  shift
  rm -rf "$work/out" && mkdir "$work/out"
  (cd "$work/out" && /usr/bin/time -f '%e %M' -o "$work/time.txt" "$@" >/dev/null 2>&1)
  tail -1 "$work/time.txt" >> "$work/times-$kind"
}
rm -f "$work"/times-*
for rep in $(seq 1 "$reps"); do
  for kind in "${kinds[@]}"; do
    run "$kind" "$work/setup-$kind" /s
    if [ "$rep" = 1 ]; then
      diff -r "$corpus" "$work/out/corpus" >/dev/null || { echo "installed tree differs: $kind" >&2; exit 1; }
    fi
  done
  run tar tar -xzf "$work/corpus.tar.gz"
  run zstd tar --zstd -xf "$work/corpus.tar.zst"
  echo "repetition $rep of $reps done" >&2
done
rm -rf "$work/out"

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
tarMedian=$(cut -d' ' -f1 "$work/times-tar" | median)
zstdMedian=$(cut -d' ' -f1 "$work/times-zstd" | median)

echo
echo "Corpus: $files files, $bytes bytes; medians of $reps runs."
echo
echo "| installing | seconds | ratio to tar -xzf | ratio to tar --zstd -xf | peak memory (MiB) |"
echo "|---|---:|---:|---:|---:|"
for kind in "${kinds[@]}" tar zstd; do
  seconds=$(cut -d' ' -f1 "$work/times-$kind" | median)
  peak=$(cut -d' ' -f2 "$work/times-$kind" | sort -n | tail -1)
  label=$kind
  [ "$kind" = tar ] && label="tar -xzf of gzip -6"
  [ "$kind" = zstd ] && label="tar --zstd -xf of zstd -19"
  awk -v l="$label" -v s="$seconds" -v t="$tarMedian" -v z="$zstdMedian" -v p="$peak" \
    'BEGIN { printf "| %s | %.2f | %.2f | %.2f | %.1f |\n", l, s, s / t, s / z, p / 1024 }'
done
