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
configure() {
  local dir=$1
  shift
  cmake -S "$source" -B "$root/$dir" "${common[@]}" "${stubs[@]}" "$@" >/dev/null
}

rm -rf "$root"
mkdir -p "$root/out"
configure win32 --toolchain "$source/cmake/mingw-i686.cmake" -DCMAKE_BUILD_TYPE=MinSizeRel
configure win64 --toolchain "$source/cmake/mingw-x86_64.cmake" -DCMAKE_BUILD_TYPE=MinSizeRel
configure linux -DCMAKE_BUILD_TYPE=Release
cmake --build "$root/win32" -j "$jobs" --target zubsfx >/dev/null
cmake --build "$root/win64" -j "$jobs" --target zubsfx >/dev/null
scripts/check-stub.sh "$root/win32/src/front/zubsfx.exe" >/dev/null
cmake --build "$root/linux" -j "$jobs" >/dev/null
scripts/check-linux-stub.sh "$root/linux/src/front/zubsfx" >/dev/null
cmake --build "$root/linux" --target package >/dev/null
cmake --build "$root/win32" -j "$jobs" >/dev/null
cmake --build "$root/win32" --target package >/dev/null
mv "$root"/linux/zubsfx_*.deb "$root"/linux/zubsfx-*.tar.gz "$root"/win32/zubsfx-*.zip "$root/out/"
ls -l "$root/out"
