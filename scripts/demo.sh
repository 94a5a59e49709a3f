#!/usr/bin/env bash
# The main job: builds everything and runs the native installer stub.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=$(nproc)
for preset in native-release win32 win64; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs" >/dev/null
done
scripts/check-stub.sh build/win32/src/ui/zubsfx.exe

stub=build/native-release/src/ui/zubsfx
echo "running $stub /s"
set +e
"$stub" /s
code=$?
set -e
echo "zubsfx ended with exit code $code"
