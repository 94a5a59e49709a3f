#!/usr/bin/env bash
# Run by scripts/package-test.sh as an ordinary user inside a Debian root that has the
# zubsfx package installed: installers made there with the stubs the package carries.
#   package_checks.sh [TARBALL]   also unpack TARBALL (the .tar.gz) and use its zubmake
set -euo pipefail
tarball=${1:-}
fail() {
  echo "package check FAILED: $*" >&2
  exit 1
}
cd "$HOME"
[ "$(id -u)" != 0 ] || fail "runs as root, not as an ordinary user"

mkdir -p app/docs app/bin
printf 'the first file\n' >app/readme.txt
printf 'Ein Text mit Umlauten: \303\244\303\266\303\274\n' >app/docs/german.txt
printf '#!/bin/sh\necho hello from the installed tree\n' >app/bin/hello.sh
chmod +x app/bin/hello.sh
head -c 200000 /dev/urandom >app/data.bin
cp /usr/share/doc/zubsfx/examples/setup.txt setup.txt

# Every stub the package carries is found by name.
help=$(zubmake --help)
for name in windows windows-x64 linux; do
  line=$(grep -E "^  $name " <<<"$help") || fail "zubmake --help lists no $name stub"
  case $line in
    *missing*) fail "zubmake --help: $line" ;;
  esac
done
grep -qE '^  windows  .* /usr/share/zubsfx/zubsfx.exe$' <<<"$help" ||
  fail "the windows stub is not /usr/share/zubsfx/zubsfx.exe"
grep -qE '^  linux  .* /usr/lib/zubsfx/zubsfx$' <<<"$help" ||
  fail "the linux stub is not /usr/lib/zubsfx/zubsfx"

check_installers() {
  local zubmake=$1 where=$2
  rm -rf app-setup app-setup.exe app-setup-x64.exe installed
  "$zubmake" --sfx linux --script setup.txt -o app-setup app/. || fail "$where: --sfx linux"
  "$zubmake" --sfx windows --script setup.txt -o app-setup.exe app/. || fail "$where: --sfx windows"
  "$zubmake" --sfx windows-x64 --script setup.txt -o app-setup-x64.exe app/. ||
    fail "$where: --sfx windows-x64"
  for installer in app-setup.exe app-setup-x64.exe; do
    [ "$(head -c 2 "$installer")" = MZ ] || fail "$where: $installer is no Windows program"
    "$zubmake" test "$installer" >/dev/null || fail "$where: zubmake test $installer"
    [ "$("$zubmake" list --comment "$installer")" = "$(cat setup.txt)" ] ||
      fail "$where: $installer carries another script"
  done
  [ -x app-setup ] || fail "$where: the Linux installer is not executable"
  mkdir installed
  (cd installed && ../app-setup /s) >install.log 2>&1 || {
    cat install.log >&2
    fail "$where: the Linux installer failed"
  }
  diff -r app installed || fail "$where: the installed files differ from the tree"
  [ "$(installed/bin/hello.sh)" = "hello from the installed tree" ] ||
    fail "$where: the installed script does not run"
  echo "$where: --sfx linux, windows and windows-x64 made installers; the Linux one installed the tree"
}
check_installers zubmake "the package's zubmake"

# The man pages, as man shows them.
for page in zubmake zubsfx; do
  MANWIDTH=80 man -P cat "$page" >"$page.txt" 2>"$page.err" || fail "man $page: $(cat "$page.err")"
  [ ! -s "$page.err" ] || fail "man $page warns: $(cat "$page.err")"
done
grep -q -- '--sfx' zubmake.txt || fail "man zubmake shows no --sfx"
grep -q 'TempMode' zubsfx.txt || fail "man zubsfx shows no setup script keywords"
bash -n /usr/share/bash-completion/completions/zubmake || fail "the bash completion does not parse"
echo "man zubmake and man zubsfx show their pages"

if [ -n "$tarball" ] && [ -f "$tarball" ]; then
  mkdir -p opt
  tar -xzf "$tarball" -C opt
  unpacked=$(echo opt/zubsfx-*)
  check_installers "$HOME/$unpacked/bin/zubmake" "the .tar.gz's zubmake"
fi
