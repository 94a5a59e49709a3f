#!/usr/bin/env bash
# A signed installer under wine: signed_test.sh BUILD_DIR SOURCE_DIR
# Makes an installer with zubmake, signs it with osslsigncode and a certificate made here,
# checks that the signature verifies and that any change after signing breaks it, and
# installs the signed file silently, which passes its own check where a changed copy does
# not. Exits 77 (skipped) without openssl or osslsigncode.
set -uo pipefail
. "$(dirname "$0")/wine_test_common.sh" "$1" "$2"

for tool in openssl osslsigncode; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIPPED: $tool is not installed"
    exit 77
  fi
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
mkdir -p app/sub run
printf 'first file\r\n' >app/a.txt
printf 'in a folder\r\n' >app/sub/c.txt
"$wine_run" "$zubmake" --quiet --sfx "$stub" -o setup.exe app/. >/dev/null || fail "zubmake"

# A self-signed code-signing certificate, good for this test only.
openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 \
  -subj "/CN=Installer test signer" -addext "extendedKeyUsage=codeSigning" \
  >/dev/null 2>&1 || fail "openssl could not make a certificate"
osslsigncode sign -certs cert.pem -key key.pem -n "Test installer" -h sha256 \
  -in setup.exe -out signed.exe >/dev/null || fail "osslsigncode sign"
osslsigncode verify -CAfile cert.pem -in signed.exe >verify.txt 2>&1 ||
  fail "the signed installer does not verify: $(cat verify.txt)"

# The signature covers the archive: a byte changed after signing breaks it.
cp signed.exe changed.exe
python3 - changed.exe <<'PY'
import sys
p = sys.argv[1]
data = bytearray(open(p, 'rb').read())
data[data.rfind(b'Zub!\x1a\x07\x00') + 20] ^= 1
open(p, 'wb').write(data)
PY
if osslsigncode verify -CAfile cert.pem -in changed.exe >/dev/null 2>&1; then
  fail "a changed installer still verifies"
fi

# Signing leaves the installer's own check intact; it installs.
"$wine_run" "$zubmake" test signed.exe >tested.txt 2>&1 || fail "zubmake test: $(cat tested.txt)"
grep -q "check record matches" tested.txt || fail "zubmake test: $(cat tested.txt)"
(cd run && "$wine_run" ../signed.exe /s >/dev/null 2>&1)
code=$?
[ "$code" = 0 ] || fail "the signed installer ended with $code"
cmp -s app/a.txt run/a.txt || fail "a.txt differs"
cmp -s app/sub/c.txt run/sub/c.txt || fail "sub/c.txt differs"

# The changed copy fails the installer's own check: nothing is installed, exit code 3. Run
# with no display, where its box cannot show and wait (the dialog tests look at the box).
mkdir -p changed_run
(cd changed_run && env -u DISPLAY "$wine_run" ../changed.exe /s >/dev/null 2>&1)
code=$?
[ "$code" = 3 ] || fail "the changed installer ended with $code"
[ -z "$(ls -A changed_run)" ] || fail "the changed installer extracted $(ls -A changed_run)"
echo "signed installer verified and installed; a changed copy refused"
