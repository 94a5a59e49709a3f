#!/usr/bin/env bash
# Exits 0 when this machine's kernel starts 32-bit x86 programs (as 32-bit wine needs);
# otherwise prints why not and exits 1.
set -uo pipefail
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
printf 'int main(void) { return 0; }\n' > "$dir/probe.c"
if ! gcc -m32 -static -o "$dir/probe" "$dir/probe.c" 2>"$dir/log"; then
  echo "cannot build a 32-bit probe program: $(head -n1 "$dir/log")"
  exit 1
fi
if ! out=$("$dir/probe" 2>&1); then
  echo "the kernel refuses 32-bit programs (${out:-the probe did not start})"
  exit 1
fi
exit 0
