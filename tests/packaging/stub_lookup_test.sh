#!/usr/bin/env bash
# zubmake finds the stubs for --sfx windows, windows-x64 and linux from its own folder: in
# the build tree, in a prefix that `cmake --install` filled, and in that prefix moved away.
#   stub_lookup_test.sh BUILD_DIR LINUX_STUB WINDOWS_STUB WINDOWS_X64_STUB
# ZUB_EMULATOR, when set, starts zubmake (qemu-i386 for the 32-bit build).
set -euo pipefail
build=$1
own_linux=$2
own_windows=$3
own_windows_x64=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
faults=0
run() {
  ${ZUB_EMULATOR:+"$ZUB_EMULATOR"} "$@"
}
fault() {
  echo "FAIL: $*" >&2
  faults=$((faults + 1))
}

# The --help line of NAME in the help of ZUBMAKE names PATH, as found or as missing.
expect_listed() {
  local zubmake=$1 name=$2 path=$3 word=""
  [ -f "$path" ] || word="missing: "
  if ! run "$zubmake" --help | grep -Eq "^  $name +[^/]+ $word$path\$"; then
    fault "$zubmake --help does not list $name as $word$path"
    run "$zubmake" --help | sed -n '/^Stubs for/,$p' >&2
  fi
}

mkdir -p "$work/app/sub"
echo "first file" >"$work/app/a.txt"
echo "second file" >"$work/app/sub/b.txt"
cd "$work"

# The build tree: its stub folder links to the stub built here and to the other builds'.
zubmake=$build/tools/zubmake/zubmake
for entry in "windows share zubsfx.exe $own_windows" \
  "windows-x64 share zubsfx-x64.exe $own_windows_x64" "linux lib zubsfx $own_linux"; do
  read -r name folder file target <<<"$entry"
  listed=$build/tools/$folder/zubsfx/$file
  expect_listed "$zubmake" "$name" "$listed"
  [ "$(readlink -f "$listed")" = "$(readlink -f "$target")" ] ||
    fault "the build tree's $name stub $listed is not $target"
done

# An installed prefix, with small stubs of our own in place of the real ones, so that
# each name is seen to take its own file.
cmake --install "$build" --prefix "$work/prefix" >/dev/null
[ -x "$work/prefix/bin/zubmake" ] || fault "cmake --install put no bin/zubmake"
[ -f "$work/prefix/lib/zubsfx/zubsfx" ] || fault "cmake --install put no lib/zubsfx/zubsfx"
mkdir -p "$work/prefix/share/zubsfx"
printf 'MZ 32-bit stub, zubsfx stub 1\n' >"$work/prefix/share/zubsfx/zubsfx.exe"
printf 'MZ x86-64 stub, zubsfx stub 1\n' >"$work/prefix/share/zubsfx/zubsfx-x64.exe"
printf '\177ELF linux stub, zubsfx stub 1\n' >"$work/prefix/lib/zubsfx/zubsfx"
# Moved after installing: nothing may depend on where it was installed.
mv "$work/prefix" "$work/moved"
zubmake=$work/moved/bin/zubmake
for entry in "windows share/zubsfx/zubsfx.exe" "windows-x64 share/zubsfx/zubsfx-x64.exe" \
  "linux lib/zubsfx/zubsfx"; do
  read -r name file <<<"$entry"
  stub=$work/moved/$file
  expect_listed "$zubmake" "$name" "$stub"
  rm -f out
  if ! run "$zubmake" -q --sfx "$name" -o out app/. 2>err; then
    fault "--sfx $name made no installer: $(cat err)"
  elif ! cmp -s -n "$(stat -c %s "$stub")" out "$stub"; then
    fault "--sfx $name did not start the installer with $stub"
  fi
done

# Errors: a name whose stub is missing, a word that is neither a name nor a file. Both
# are command line faults (exit code 2) that say what to do.
rm "$work/moved/share/zubsfx/zubsfx-x64.exe"
expect_listed "$zubmake" windows-x64 "$work/moved/share/zubsfx/zubsfx-x64.exe"
for entry in "windows-x64|$work/moved/share/zubsfx/zubsfx-x64.exe is missing" \
  "macos|no such stub name or file; the names are windows, windows-x64 and linux"; do
  name=${entry%%|*}
  message=${entry#*|}
  code=0
  run "$zubmake" -q --sfx "$name" -o out2 app/. 2>err || code=$?
  [ "$code" = 2 ] || fault "--sfx $name ended with $code, not 2"
  grep -qF -- "--sfx $name: $message" err || fault "--sfx $name said: $(cat err)"
  [ ! -e out2 ] || fault "--sfx $name wrote an output"
done

# A path stays a path, also one without a folder that a name could be taken for.
cp "$work/moved/share/zubsfx/zubsfx.exe" windows.exe
mkdir named && cp windows.exe named/windows
for path in windows.exe named/windows; do
  rm -f out
  run "$zubmake" -q --sfx "$path" -o out app/. 2>err || fault "--sfx $path: $(cat err)"
  cmp -s -n "$(stat -c %s windows.exe)" out windows.exe || fault "--sfx $path took another stub"
done

[ "$faults" = 0 ] || exit 1
echo "stub lookup: build tree, installed prefix and moved prefix all find their stubs"
