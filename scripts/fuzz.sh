#!/usr/bin/env bash
# Builds the libFuzzer targets and runs each for a while: scripts/fuzz.sh [seconds] [filter]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-20}"
filter="${2:-}"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"
mkdir -p build/fuzz/artifacts
ran=0
for exe in build/fuzz/fuzz/*_fuzz; do
  [ -x "$exe" ] || continue
  name=$(basename "$exe")
  [[ -z "$filter" || "$name" == *"$filter"* ]] || continue
  work="build/fuzz/corpus/$name"
  mkdir -p "$work"
  seeds=()
  [ -d "fuzz/corpus/$name" ] && seeds+=("fuzz/corpus/$name")
  echo "fuzz: $name for ${seconds}s"
  "$exe" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="build/fuzz/artifacts/$name-" "$work" "${seeds[@]}" 2>&1 | tail -n 4
  ran=$((ran + 1))
done
echo "fuzz: $ran target(s) ran clean"
