#!/usr/bin/env bash
# Checks the shipping i686 stub: a 32-bit GUI PE, within its size budget, importing only
# system libraries, carrying its string table, icon, bitmap and manifest.
set -euo pipefail
stub="${1:-build/win32/src/front/zubsfx.exe}"
limit=$((128 * 1024))
fail() { echo "check-stub: $*" >&2; exit 1; }
[ -f "$stub" ] || fail "no stub at $stub"
size=$(stat -c %s "$stub")
headers=$(i686-w64-mingw32-objdump -p "$stub")
grep -q 'Magic.*010b' <<<"$headers" || fail "not a PE32 file"
grep -q 'Subsystem.*00000002' <<<"$headers" || fail "not a GUI program"
imports=$(grep 'DLL Name' <<<"$headers" | awk '{print tolower($3)}' | sort -u | tr '\n' ' ')
for dll in $imports; do
  case "$dll" in
    kernel32.dll|user32.dll|gdi32.dll|msvcrt.dll|advapi32.dll|shell32.dll|ole32.dll|oleaut32.dll|comdlg32.dll) ;;
    *) fail "unexpected import $dll" ;;
  esac
done
i686-w64-mingw32-objdump -h "$stub" | grep -q '\.rsrc' || fail "no resources"
if i686-w64-mingw32-objdump -h "$stub" | grep -q '\.debug'; then fail "not stripped"; fi
rsrc=$(i686-w64-mingw32-windres --input-format=coff --output-format=rc "$stub" 2>/dev/null || true)
for what in '^STRINGTABLE' '^100 14 /\* RT_GROUP_ICON' '^101 2 /\* RT_BITMAP' '^1 24 /\* RT_MANIFEST'; do
  grep -q "$what" <<<"$rsrc" || fail "resource $what missing"
done
grep -q 'Not enough memory' <<<"$rsrc" || fail "string table without its texts"
# zubmake takes only files that carry the stub's mark.
grep -aq 'zubsfx stub [0-9]' "$stub" || fail "the stub's mark is missing"
[ "$size" -le "$limit" ] || fail "stub is $size bytes, over $limit"
echo "check-stub: $stub is $size bytes (limit $limit), imports: $imports"
