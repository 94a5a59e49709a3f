#!/usr/bin/env bash
# Builds the packages from this source tree in fresh build folders of their own: the i686
# and x86-64 Windows stubs, then the Linux build, whose package target makes
# zubsfx_VERSION_amd64.deb and zubsfx-VERSION-linux-x86_64.tar.gz with all three stubs, and
# the i686 Windows build, whose package target makes zubsfx-VERSION-windows.zip.
#
#   scripts/package.sh [ROOT]   build under ROOT (default build/package); the packages
#                               land in ROOT/out
#
# SOURCE_DATE_EPOCH, when unset, becomes the time of the last commit: the file times in the
# packages and the date of their changelog, so that two runs give the same bytes.
set -euo pipefail
cd "$(dirname "$0")/.."
source=$(pwd)
root=$(realpath -m "${1:-build/package}")
jobs=${ZUB_JOBS:-4}
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
fi
export SOURCE_DATE_EPOCH

common=(-G Ninja -DZUB_TESTS=OFF -DZUB_WERROR=ON)
stubs=(-DZUB_STUB_WINDOWS="$root/win32/src/front/zubsfx.exe"
  -DZUB_STUB_WINDOWS_X64="$root/win64/src/front/zubsfx.exe"
  -DZUB_STUB_LINUX="$root/linux/src/front/zubsfx")
# Each step's output goes to ROOT/logs; a step that fails shows the end of its log.
step() {
  local log=$root/logs/$1.log
  shift
  "$@" >"$log" 2>&1 || {
    tail -30 "$log" >&2
    echo "package: failed: $* (log: $log)" >&2
    exit 1
  }
}
configure() {
  local dir=$1
  shift
  step "configure-$dir" cmake -S "$source" -B "$root/$dir" "${common[@]}" "${stubs[@]}" "$@"
}

rm -rf "$root"
mkdir -p "$root/out" "$root/logs"
configure win32 --toolchain "$source/cmake/mingw-i686.cmake" -DCMAKE_BUILD_TYPE=MinSizeRel
configure win64 --toolchain "$source/cmake/mingw-x86_64.cmake" -DCMAKE_BUILD_TYPE=MinSizeRel
configure linux -DCMAKE_BUILD_TYPE=Release
step build-win32-stub cmake --build "$root/win32" -j "$jobs" --target zubsfx
step build-win64-stub cmake --build "$root/win64" -j "$jobs" --target zubsfx
step check-win32-stub scripts/check-stub.sh "$root/win32/src/front/zubsfx.exe"
step build-linux cmake --build "$root/linux" -j "$jobs"
step check-linux-stub scripts/check-linux-stub.sh "$root/linux/src/front/zubsfx"
step package-linux cmake --build "$root/linux" --target package
step build-win32 cmake --build "$root/win32" -j "$jobs"
step package-win32 cmake --build "$root/win32" --target package
mv "$root"/linux/zubsfx_*.deb "$root"/linux/zubsfx-*.tar.gz "$root"/win32/zubsfx-*.zip "$root/out/"
ls -l "$root/out"
