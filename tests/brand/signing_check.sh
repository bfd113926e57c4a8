#!/usr/bin/env bash
# Proves that a branded launcher can be signed as users sign it: with a
# throw-away self-signed code-signing certificate, osslsigncode signs
# a/MyApp.exe and `osslsigncode verify` accepts the result against that
# certificate, while it refuses the unsigned file. Skipped (77) without
# openssl or osslsigncode.
#   signing_check.sh WORK_DIR
set -euo pipefail
work="$1"
for tool in openssl osslsigncode; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
fail() { echo "FAILED: $*" >&2; exit 1; }
dir="$work/signing"
rm -rf "$dir"
mkdir -p "$dir"
cd "$dir"

openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out certificate.pem -days 2 \
  -subj "/CN=Launcher test signing" -addext "keyUsage=critical,digitalSignature" \
  -addext "extendedKeyUsage=codeSigning" 2>/dev/null
openssl pkcs12 -export -inkey key.pem -in certificate.pem -out certificate.p12 -passout pass:throw-away

if osslsigncode verify -CAfile certificate.pem -in "$work/a/MyApp.exe" >/dev/null 2>&1; then
  fail "the unsigned branded launcher passes verification"
fi
osslsigncode sign -pkcs12 certificate.p12 -pass throw-away -h sha256 -n "My App" \
  -in "$work/a/MyApp.exe" -out MyApp.exe >sign.log 2>&1 || { cat sign.log >&2; fail "signing the branded launcher"; }
osslsigncode verify -CAfile certificate.pem -in MyApp.exe >verify.log 2>&1 ||
  { cat verify.log >&2; fail "the signature of the branded launcher does not verify"; }
grep -q "Signature verification: ok" verify.log || { cat verify.log >&2; fail "verify printed no success"; }
echo "the branded launcher signs and verifies"
