#!/usr/bin/env bash
# The Windows installer on a destination that already holds a link to a folder elsewhere,
# under wine64: linked_destination_test.sh BUILD_DIR SOURCE_DIR
# The link is a symbolic link made on the host, which wine shows as a reparse point (it
# can make no junction itself). Nothing is written through it: the files under it cannot be
# created (exit code 9), the other files are, and the folder it points to stays empty.
set -uo pipefail
build=$(cd "$1" && pwd)
source_dir=$(cd "$2" && pwd)
wine_run="$source_dir/tests/windows/wine-run.sh"
stub="$build/src/front/zubsfx.exe"
zubmake="$build/tools/zubmake/zubmake.exe"
fail() {
  echo "FAILED: $*"
  exit 1
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

mkdir -p app/sub/new app/plain
printf 'x\r\n' >app/sub/x.txt
printf 'y\r\n' >app/sub/new/y.txt
printf 'z\r\n' >app/plain/z.txt
printf 'Overwrite=1\r\n' >script.txt
"$wine_run" "$zubmake" --quiet --sfx "$stub" --script script.txt -o setup.exe app/. >/dev/null ||
  fail "zubmake"

mkdir dest outside
ln -s "$work/outside" dest/sub
(cd dest && "$wine_run" ../setup.exe /s >/dev/null 2>&1)
code=$?
left=$(cd outside && find . -mindepth 1 | sort | tr '\n' ' ')
[ -z "$left" ] || fail "written through the link: $left"
[ -L dest/sub ] || fail "the link itself is gone"
[ "$(cat dest/plain/z.txt 2>/dev/null)" = $'z\r' ] || fail "the file beside the link is missing"
[ "$code" = 9 ] || fail "exit code $code, expected 9"
echo "linked destination: nothing written through the link, exit code 9"
