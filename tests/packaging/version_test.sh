#!/usr/bin/env bash
# The project version is the one version: zubmake --version, the Linux installer's
# --version, the mark in every stub and the package names README gives agree with it.
#   version_test.sh VERSION SOURCE_DIR ZUBMAKE LINUX_STUB [OTHER_STUB...]
# ZUB_EMULATOR, when set, starts the programs (qemu-i386 for the 32-bit build).
set -euo pipefail
version=$1
source=$2
zubmake=$3
linux=$4
shift 4
faults=0
run() {
  ${ZUB_EMULATOR:+"$ZUB_EMULATOR"} "$@"
}
fault() {
  echo "FAIL: $*" >&2
  faults=$((faults + 1))
}
[ -n "$version" ] || fault "the project declares no version"
said=$(run "$zubmake" --version)
[ "$said" = "zubmake $version" ] || fault "zubmake --version says '$said', not 'zubmake $version'"
said=$(run "$linux" --version)
[ "$said" = "zubsfx $version" ] || fault "the Linux stub's --version says '$said', not 'zubsfx $version'"
for stub in "$linux" "$@"; do
  [ ! -e "$stub" ] || grep -aqF "zubsfx stub $version" "$stub" ||
    fault "$stub carries no mark 'zubsfx stub $version'"
done
# Every package file README names.
while read -r name; do
  case $name in
    zubsfx_"$version"_amd64.deb | zubsfx-"$version"-linux-x86_64.tar.gz | zubsfx-"$version"-windows.zip) ;;
    *) fault "README.md names $name, not a package of version $version" ;;
  esac
done < <(grep -oE 'zubsfx[_-][0-9][^ /`)]*\.(deb|tar\.gz|zip)' "$source/README.md" | sort -u)
[ "$faults" = 0 ] || exit 1
echo "version $version everywhere"
