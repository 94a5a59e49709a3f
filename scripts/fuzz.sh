#!/usr/bin/env bash
# Builds the libFuzzer targets and runs each for a while:
#   scripts/fuzz.sh [seconds] [filter]        every target (or those whose name holds filter)
#   scripts/fuzz.sh --runs N [filter]         N executions each instead of a time
set -euo pipefail
cd "$(dirname "$0")/.."
limit="-max_total_time=${1:-20}"
if [ "${1:-}" = "--runs" ]; then
  limit="-runs=$2"
  shift 2
else
  shift $(($# > 0 ? 1 : 0))
fi
filter="${1:-}"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"
mkdir -p build/fuzz/artifacts build/fuzz/logs
ran=0
for exe in build/fuzz/fuzz/*_fuzz; do
  [ -x "$exe" ] || continue
  name=$(basename "$exe")
  [[ -z "$filter" || "$name" == *"$filter"* ]] || continue
  work="build/fuzz/corpus/$name"
  mkdir -p "$work"
  seeds=()
  [ -d "fuzz/corpus/$name" ] && seeds+=("fuzz/corpus/$name")
  echo "fuzz: $name ($limit)"
  # The whole log (with libFuzzer's progress lines) stays in build/fuzz/logs/<name>.log.
  "$exe" "$limit" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="build/fuzz/artifacts/$name-" "$work" "${seeds[@]}" 2>&1 |
    tee "build/fuzz/logs/$name.log" | grep -E "^#[0-9]+ +DONE|^stat::(number_of_executed_units|average_exec_per_sec)|ERROR|SUMMARY"
  ran=$((ran + 1))
done
echo "fuzz: $ran target(s) ran clean"
