#!/usr/bin/env bash
# Checks a Linux installer stub as it is copied to other machines: an x86-64 ELF program,
# stripped, needing only the C library (the C++ and compiler runtimes linked in), asking for
# no glibc symbol newer than 2.17, and small enough for the archive scan (the archive is
# looked for in the first 512 KiB of the installer).
set -euo pipefail
stub="${1:-build/native-release/src/front/zubsfx}"
limit=$((384 * 1024))
baseline=2.17
fail() { echo "check-linux-stub: $*" >&2; exit 1; }
[ -f "$stub" ] || fail "no stub at $stub"
header=$(readelf -h "$stub")
grep -q 'Class:.*ELF64' <<<"$header" || fail "not a 64-bit ELF file"
grep -q 'Machine:.*X86-64' <<<"$header" || fail "not an x86-64 program"
if readelf -S "$stub" | grep -q '\.symtab\|\.debug'; then fail "not stripped"; fi
needed=$(readelf -d "$stub" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort -u | tr '\n' ' ')
for lib in $needed; do
  case "$lib" in
    libc.so.6|libm.so.6|ld-linux-x86-64.so.2) ;;
    *) fail "needs $lib (only the C library may be shared)" ;;
  esac
done
newest=$(objdump -T "$stub" | grep -o 'GLIBC_[0-9][0-9.]*' | sed 's/GLIBC_//' | sort -uV | tail -1)
[ -n "$newest" ] || fail "no glibc symbol versions found"
if [ "$(printf '%s\n%s\n' "$newest" "$baseline" | sort -V | tail -1)" != "$baseline" ]; then
  objdump -T "$stub" | grep 'GLIBC_' | awk -v b="$baseline" '{print $(NF-1), $NF}' |
    sort -uV | tail -5 >&2
  fail "asks for glibc $newest, newer than $baseline"
fi
if objdump -T "$stub" | grep -q 'GLIBCXX\|CXXABI'; then fail "needs the shared C++ runtime"; fi
grep -aq 'zubsfx stub [0-9]' "$stub" || fail "the stub's mark is missing"
size=$(stat -c %s "$stub")
[ "$size" -le "$limit" ] || fail "stub is $size bytes, over $limit"
echo "check-linux-stub: $stub is $size bytes (limit $limit), needs $needed, glibc up to $newest"
