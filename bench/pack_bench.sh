#!/usr/bin/env bash
# Packing benchmark: zubmake against gzip, xz, zstd and another installer maker on one
# corpus, in one run.
#
# The corpus is made from this machine's own files, the same way each time (bench/corpus.sh):
#   include/  a copy of /usr/include
#   doc/      a copy of /usr/share/doc
#   progs/    four large programs: python3, perl, git and vim (the files the commands name)
# and with --corpus packages also what those programs install besides (python3's library
# twice, perl's modules, git's commands, vim's runtime). Symbolic links are left out, so
# that zubmake and tar see the same files.
#
# Every zubmake method (fast, normal, best) is run solid and not solid, on one thread and on
# all processors; the baselines pack a tar of the same tree with its names sorted: gzip -6
# and -9, xz -6 on one thread and with -T0, zstd -19 and zstd -19 --long=27; with makensis
# installed (apt-get install nsis), also an NSIS installer of the tree, /SOLID lzma. Each
# zubmake archive is then installed with the Linux stub (silently, into an empty folder)
# and the installed tree compared with the corpus.
#
# Usage: bench/pack_bench.sh [--quick] [--corpus packages] [--methods LIST] [--baselines LIST]
#                            [--work DIR] [--build DIR]
#   --quick      a corpus of /usr/include only (about half the size)
#   --corpus     packages: the larger corpus with the programs' packages
#   --methods    zubmake methods to run, comma-separated (default fast,normal,best)
#   --baselines  baselines to run, comma-separated (default gzip,xz,zstd,nsis)
#   --work DIR   where the corpus and the outputs go (default /tmp/zub-pack-bench)
#   --build DIR  the build tree with zubmake and the stub (default build/native-release)
# Needs gzip, xz, zstd and GNU time (apt-get install gzip xz-utils zstd time).
set -euo pipefail
cd "$(dirname "$0")/.."

work=/tmp/zub-pack-bench
build=build/native-release
quick=0
methods=fast,normal,best
baselines=gzip,xz,zstd,nsis
kind=
while [ $# -gt 0 ]; do
  case "$1" in
    --quick) quick=1 ;;
    --corpus) kind=$2; shift ;;
    --methods) methods=$2; shift ;;
    --baselines) baselines=$2; shift ;;
    --work) work=$2; shift ;;
    --build) build=$2; shift ;;
    *) echo "usage: $0 [--quick] [--corpus packages] [--methods LIST] [--baselines LIST] [--work DIR] [--build DIR]" >&2; exit 2 ;;
  esac
  shift
done
zubmake=$(realpath "$build/tools/zubmake/zubmake")
stub=$(realpath "$build/src/front/zubsfx")
for tool in gzip xz zstd tar /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "$tool is missing" >&2; exit 1; }
done
[ -x "$zubmake" ] && [ -x "$stub" ] || { echo "build zubmake and zubsfx in $build first" >&2; exit 1; }

. bench/corpus.sh
make_corpus "$work" "$quick" "$kind"
# Names sorted, as zubmake orders a solid archive; hard links stored as files, as zubmake
# stores them.
tar --sort=name --hard-dereference -C "$work" -cf "$work/corpus.tar" corpus
files=$(find "$corpus" -type f | wc -l)
bytes=$(du -sb --apparent-size "$corpus" | cut -f1)
cores=$(nproc)

# Runs a command; prints seconds (wall clock), processor seconds (user and system, of all
# threads: on a busy machine the fairer figure for one thread) and the output's size.
results=()
measure() {
  local label=$1 output=$2
  shift 2
  rm -f "$output"
  /usr/bin/time -f '%e %U %S' -o "$work/time.txt" "$@" >/dev/null 2>&1
  local seconds cpu
  read -r seconds user system < <(tail -1 "$work/time.txt")
  cpu=$(awk -v u="$user" -v s="$system" 'BEGIN { printf "%.2f", u + s }')
  local size
  size=$(stat -c %s "$output")
  results+=("$label|$seconds|$cpu|$size")
  printf '%-44s %8s s %8s cpu s %12s bytes\n' "$label" "$seconds" "$cpu" "$size" >&2
}
has() { [[ ",$1," == *",$2,"* ]]; }
pipe() { local output=$1; shift; "$@" < "$work/corpus.tar" > "$output"; }
export -f pipe
export work

echo "corpus: $files files, $bytes bytes; $cores processors" >&2
# gzip -6 always runs: the install comparison untars its output.
measure "gzip -6" "$work/tar.gz6" bash -c 'pipe "$0" gzip -6' "$work/tar.gz6"
if has "$baselines" gzip; then
  measure "gzip -9" "$work/tar.gz9" bash -c 'pipe "$0" gzip -9' "$work/tar.gz9"
fi
if has "$baselines" xz; then
  measure "xz -6 (1 thread)" "$work/tar.xz1" bash -c 'pipe "$0" xz -6 -T1' "$work/tar.xz1"
  measure "xz -6 -T0 ($cores threads)" "$work/tar.xz0" bash -c 'pipe "$0" xz -6 -T0' "$work/tar.xz0"
fi
if has "$baselines" zstd; then
  measure "zstd -19" "$work/tar.zst" bash -c 'pipe "$0" zstd -q -19' "$work/tar.zst"
  measure "zstd -19 --long=27" "$work/tar.zstl" bash -c 'pipe "$0" zstd -q -19 --long=27' \
    "$work/tar.zstl"
fi
if has "$baselines" nsis && command -v makensis >/dev/null; then
  # The whole tree in one solid LZMA stream, as that installer maker packs it at its best;
  # it stores files of identical contents once.
  cat > "$work/corpus.nsi" <<EOF
SetCompressor /SOLID lzma
OutFile "$work/nsis.exe"
InstallDir "\$TEMP\\corpus"
RequestExecutionLevel user
Section
SetOutPath "\$INSTDIR"
File /r "$corpus/*"
SectionEnd
EOF
  measure "NSIS installer, /SOLID lzma" "$work/nsis.exe" makensis -V1 "$work/corpus.nsi"
fi

installs=()
for method in ${methods//,/ }; do
  for solid in "" --solid; do
    for threads in 1 "$cores"; do
      name=$method${solid:+-solid}-t$threads
      label="zubmake --method $method${solid:+ $solid} --threads $threads"
      measure "$label" "$work/$name.zub" "$zubmake" -q --method "$method" $solid \
        --threads "$threads" -o "$work/$name.zub" "$corpus"
    done
    # Installing the archive (the one-thread and all-core archives are the same bytes).
    setup=$work/setup-$method${solid:+-solid}
    cat "$stub" "$work/$name.zub" > "$setup"
    chmod +x "$setup"
    rm -rf "$work/installed" && mkdir -p "$work/installed"
    (cd "$work/installed" && /usr/bin/time -f %e -o "$work/time.txt" "$setup" /s >/dev/null 2>&1)
    seconds=$(tail -1 "$work/time.txt")
    diff -r "$corpus" "$work/installed/corpus" >/dev/null || { echo "installed tree differs: $name" >&2; exit 1; }
    installs+=("$method${solid:+ solid}|$seconds")
    rm -f "$setup"
  done
done
rm -rf "$work/installed"
rm -rf "$work/untar" && mkdir "$work/untar"
(cd "$work/untar" && /usr/bin/time -f %e -o "$work/time.txt" tar -xzf "$work/tar.gz6")
seconds=$(tail -1 "$work/time.txt")
installs+=("tar -xzf of gzip -6|$seconds")
rm -rf "$work/untar"

# The table, in Markdown.
echo
echo "Corpus: $files files, $bytes bytes; $cores processors."
echo
echo "| packer | seconds | MB/s | processor seconds | size (bytes) | % of input |"
echo "|---|---:|---:|---:|---:|---:|"
for row in "${results[@]}"; do
  IFS='|' read -r label seconds cpu size <<< "$row"
  awk -v l="$label" -v t="$seconds" -v c="$cpu" -v s="$size" -v b="$bytes" \
    'BEGIN { printf "| `%s` | %.1f | %.1f | %.1f | %d | %.1f |\n", l, t, b / 1e6 / (t > 0 ? t : 0.01), c, s, 100 * s / b }'
done
echo
echo "| installing | seconds |"
echo "|---|---:|"
for row in "${installs[@]}"; do
  IFS='|' read -r label seconds <<< "$row"
  echo "| $label | $seconds |"
done
