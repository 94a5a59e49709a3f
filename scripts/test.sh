#!/usr/bin/env bash
# Builds every preset and runs every test: the Windows builds under wine (the shipping i686
# stub under 32-bit wine, its x86_64 twin under wine64), the 32-bit Linux build under
# qemu-i386, then the native build with ASan and UBSan, with a short run of every fuzz
# target. Each suite runs through its test preset (CMakePresets.json: output of failing
# tests, 15 minutes at most a test, the slow ones left out). The last lines are ctest's
# summary of the native run.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=$(nproc)

for preset in native-debug win64 win32; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
done
scripts/check-stub.sh build/win32/src/front/zubsfx.exe
# The Linux installer the tests run is built as the shipped one is: it must start anywhere.
scripts/check-linux-stub.sh build/native-debug/tests/integration/zubsfx_plain

# Windows tests, the same for both builds: the shipping i686 stub and its test programs
# under 32-bit wine, the x86_64 twin under wine64. Each build has a wine prefix (and so a
# wine server) of its own, so the two suites run side by side.
wine_logs=$(mktemp -d)
ctest --preset win64 -j "$jobs" >"$wine_logs/win64.log" 2>&1 &
win64_run=$!
win32_status=0
if why=$(scripts/runs-32bit.sh); then
  ctest --preset win32 -j "$jobs" >"$wine_logs/win32.log" 2>&1 ||
    win32_status=$?
else
  echo "SKIPPED: the i686 stub's Windows tests under 32-bit wine, not run: $why" \
    >"$wine_logs/win32.log"
fi
win64_status=0
wait "$win64_run" || win64_status=$?
echo "== Windows tests, x86_64 twin under wine64 =="
cat "$wine_logs/win64.log"
echo "== Windows tests, i686 stub under 32-bit wine =="
cat "$wine_logs/win32.log"
rm -rf "$wine_logs"
[ "$win64_status" -eq 0 ] && [ "$win32_status" -eq 0 ]

# The 32-bit Linux build: every test program, and every installer and zubmake they start,
# runs under qemu-i386 (this machine cannot start 32-bit code itself).
cmake --preset linux32 >/dev/null
cmake --build --preset linux32 -j "$jobs"
ctest --preset linux32 -j "$jobs"

# Every fuzz target briefly; long runs are by hand (fuzz/README.md).
scripts/fuzz.sh 20

# The full damage sweep (label slow) is run by hand: ctest --preset native-debug-slow
ctest --preset native-debug -j "$jobs"
