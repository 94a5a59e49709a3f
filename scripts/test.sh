#!/usr/bin/env bash
# Builds every preset and runs every test: the Windows build under wine64, the 32-bit
# Linux build under qemu-i386, then the native build with ASan and UBSan, with a short run of every fuzz target. The last lines are ctest's summary of the native run.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=$(nproc)

for preset in native-debug win64 win32; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
done
scripts/check-stub.sh build/win32/src/ui/zubsfx.exe
# The Linux installer the tests run is built as the shipped one is: it must start anywhere.
scripts/check-linux-stub.sh build/native-debug/tests/integration/zubsfx_plain

# Windows tests: the x86_64 twin of the stub and the test programs under wine64.
ctest --test-dir build/win64 --output-on-failure -j "$jobs"

# The 32-bit Linux build: every test program, and every installer and zubmake they start,
# runs under qemu-i386 (this machine cannot start 32-bit code itself).
cmake --preset linux32 >/dev/null
cmake --build --preset linux32 -j "$jobs"
ctest --test-dir build/linux32 --output-on-failure -j "$jobs" -LE slow

# Every fuzz target briefly; long runs are by hand (fuzz/README.md).
scripts/fuzz.sh 20

# The full damage sweep (label slow) is run by hand: ctest --test-dir build/native-debug -L slow
ctest --test-dir build/native-debug --output-on-failure -j "$jobs" -LE slow
