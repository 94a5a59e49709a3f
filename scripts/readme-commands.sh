#!/usr/bin/env bash
# Runs the commands of README.md as they are written there, so that they cannot go stale.
#
# Every indented code block of the README follows a note that says what it is:
#   <!-- readme: run -->      commands this script runs, block by block, each in bash with
#                             -e, in a scratch folder that mirrors the repository (its files
#                             linked, build/ holding links to the builds there are) and
#                             holds what the examples name: app/ and setup.txt (the demo's),
#                             zubsfx.exe (the i686 stub), a signing certificate signer.p12
#                             with its password in pass.txt and its issuer in ca.pem; HOME
#                             is a folder of the scratch folder, zubmake is on PATH. The only
#                             change made to a command: "-t TIMESTAMP_URL" is dropped, a
#                             time stamp needs the network.
#   <!-- readme: test.sh -->  commands scripts/test.sh runs: each must stand there, allowing
#                             for the options that script adds (-j, output sent to
#                             /dev/null) and its loop over the presets.
#   <!-- readme: script -->   a script of this repository run as it is (scripts/demo.sh).
#   <!-- readme: shown -->    no commands: a synopsis with placeholders, a layout.
#   <!-- readme: package -->  commands that make the packages or install one on the
#                             reader's machine: not run here (they take minutes, or
#                             install for the whole system); scripts/package-test.sh
#                             installs the .deb the same way in a fresh Debian root.
# A block without a note fails the check.
#
#   scripts/readme-commands.sh --check   the notes and the test.sh blocks only (quick)
#   scripts/readme-commands.sh [BUILD]   also runs the "run" blocks, with zubmake from
#                                        build/BUILD (default native-release); needs
#                                        build/win32, and build/linux32 for its block
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
check_only=0
build=native-release
case "${1:-}" in
  --check) check_only=1 ;;
  "") ;;
  *) build=$1 ;;
esac

blocks=$(mktemp -d)
trap 'rm -rf "$blocks"' EXIT

# Splits the README into blocks: $blocks/N.kind holds the note, $blocks/N.sh the commands,
# $blocks/N.line the line the block starts on.
awk -v out="$blocks" '
  function finish() {
    if (inblock) { close(file); inblock = 0 }
  }
  /^<!-- readme: [a-z.]+ -->$/ { finish(); kind = $3; next }
  /^    / {
    if (!inblock) {
      n++; inblock = 1; file = out "/" n ".sh"
      print (kind == "" ? "none" : kind) > (out "/" n ".kind"); close(out "/" n ".kind")
      print NR > (out "/" n ".line"); close(out "/" n ".line")
      kind = ""
    }
    print substr($0, 5) > file
    next
  }
  /^$/ { if (inblock) { print "" > file } ; next }
  { finish(); if ($0 !~ /^<!--/) kind = "" }
' README.md

# What scripts/test.sh runs, one command a line, without the options it adds.
testsh_commands() {
  sed -e 's/ -j "\$jobs"//g' -e 's/ >\/dev\/null//g' -e 's/ 2>&1//g' -e 's/^ *//' scripts/test.sh
  # The loop over presets stands for one command per preset.
  local presets
  presets=$(sed -n 's/^for preset in \(.*\); do$/\1/p' scripts/test.sh)
  for preset in $presets; do
    echo "cmake --preset $preset"
    echo "cmake --build --preset $preset"
  done
}

testsh=$(testsh_commands)
faults=0
fault() {
  echo "README.md:$1: $2" >&2
  faults=$((faults + 1))
}

count=$(ls "$blocks" | grep -c '\.sh$' || true)
[ "$count" -gt 0 ] || { echo "README.md: no code blocks found" >&2; exit 1; }
for ((i = 1; i <= count; i++)); do
  kind=$(cat "$blocks/$i.kind")
  line=$(cat "$blocks/$i.line")
  case "$kind" in
    run | shown | package) ;;
    script)
      while read -r command; do
        [ -z "$command" ] && continue
        [ -x "${command%% *}" ] || fault "$line" "$command is no script of the repository"
      done <"$blocks/$i.sh"
      ;;
    test.sh)
      while read -r command; do
        [ -z "$command" ] && continue
        # "a && b" is two commands.
        while IFS= read -r part; do
          part=$(echo "$part" | sed -e 's/^ *//' -e 's/ *$//')
          grep -qxF -- "$part" <<<"$testsh" ||
            fault "$line" "scripts/test.sh does not run: $part"
        done < <(echo "$command" | sed 's/ && /\n/g')
      done <"$blocks/$i.sh"
      ;;
    none) fault "$line" "a code block without a note saying what it is (<!-- readme: run -->, ...)" ;;
    *) fault "$line" "unknown note: readme: $kind" ;;
  esac
done
[ "$faults" -eq 0 ] || exit 1
if [ "$check_only" -eq 1 ]; then
  echo "README.md: $count code blocks, every one accounted for"
  exit 0
fi

# The scratch folder: the repository's files linked, the builds linked under build/.
scratch="$root/build/readme"
rm -rf "$scratch"
mkdir -p "$scratch/build" "$scratch/home"
for entry in "$root"/* "$root"/.clang-format; do
  [ -e "$entry" ] || continue
  name=$(basename "$entry")
  [ "$name" = build ] || ln -s "$entry" "$scratch/$name"
done
for preset in "$root"/build/*/; do
  name=$(basename "$preset")
  [ "$name" = readme ] || [ "$name" = tools ] || ln -s "$preset" "$scratch/build/$name"
done
zubmake_dir="$root/build/$build/tools/zubmake"
[ -x "$zubmake_dir/zubmake" ] || { echo "no zubmake in build/$build: build it first" >&2; exit 1; }
[ -f "$root/build/win32/src/front/zubsfx.exe" ] ||
  { echo "no i686 stub in build/win32: build it first" >&2; exit 1; }
cp -r "$root/demo/app" "$scratch/app"
cp "$root/demo/setup.txt" "$scratch/setup.txt"
cp "$root/build/win32/src/front/zubsfx.exe" "$scratch/zubsfx.exe"
(
  cd "$scratch"
  echo "readme example password" >pass.txt
  openssl req -x509 -newkey rsa:2048 -keyout key.pem -out ca.pem -days 2 -nodes \
    -subj "/CN=zubsfx README example" 2>/dev/null
  openssl pkcs12 -export -inkey key.pem -in ca.pem -out signer.p12 -passout file:pass.txt
)

for ((i = 1; i <= count; i++)); do
  [ "$(cat "$blocks/$i.kind")" = run ] || continue
  line=$(cat "$blocks/$i.line")
  if grep -q 'build/linux32' "$blocks/$i.sh" && [ ! -e "$root/build/linux32/src/front/zubsfx" ]; then
    echo "== README.md:$line: not run, it needs the linux32 build (scripts/test.sh makes it)"
    continue
  fi
  echo "== README.md:$line"
  sed 's/ -t TIMESTAMP_URL//' "$blocks/$i.sh" >"$blocks/$i.run"
  (cd "$scratch" && HOME="$scratch/home" PATH="$zubmake_dir:$PATH" bash -e "$blocks/$i.run") ||
    { echo "README.md:$line: the commands of this block failed" >&2; exit 1; }
done
echo "README.md: every block that runs offline ran as written"
