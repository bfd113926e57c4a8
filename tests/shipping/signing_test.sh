#!/usr/bin/env bash
# Proves that signing works and keeps its password secret: with a
# throw-away self-signed certificate, a build with LAUNCHER_SIGN=ON and the
# password in the environment, and scripts/sign.sh with the password in a
# file or in the environment, give executables whose Authenticode
# signature osslsigncode verifies against that certificate; the password
# shows in no command line the signing tool received, no shell trace, no
# build output, no file of the build tree (the CMake cache included), and
# no temporary file stays behind. A wrong password fails and leaves nothing.
#   signing_test.sh SOURCE_DIR WORK_DIR GENERATOR TOOLCHAIN_FILE BUILT_LAUNCHER
set -euo pipefail
source_dir="$1"
work="$2"
generator="$3"
toolchain="$4"
built_launcher="$5"
sign="$source_dir/scripts/sign.sh"

for tool in openssl osslsigncode; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done

rm -rf "$work"
mkdir -p "$work/tmp" "$work/tools"
cd "$work"
export TMPDIR="$work/tmp"
fail() { echo "FAILED: $*" >&2; exit 1; }

# A password unique to this run, with a space and shell characters in it.
password="throw-away \$pw $RANDOM$RANDOM!"
(umask 077 && printf '%s\n' "$password" >password.txt)

# The certificate: self-signed, for code signing, valid for two days. The
# password reaches openssl through a file too.
openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out certificate.pem -days 2 \
  -subj "/CN=Launcher test signing" -addext "keyUsage=critical,digitalSignature" \
  -addext "extendedKeyUsage=codeSigning" 2>/dev/null
openssl pkcs12 -export -inkey key.pem -in certificate.pem -out certificate.p12 -passout file:password.txt

# Every command line the signing tool gets is logged by this stand-in,
# which then runs the real tool.
real_tool="$(command -v osslsigncode)"
cat >tools/osslsigncode <<EOF
#!/usr/bin/env bash
printf '%s\n' "\$*" >>"$work/tool-command-lines.log"
exec "$real_tool" "\$@"
EOF
chmod +x tools/osslsigncode
export PATH="$work/tools:$PATH"

verify() {
  osslsigncode verify -CAfile certificate.pem -in "$1" >"$work/verify.log" 2>&1 ||
    { cat "$work/verify.log" >&2; fail "the signature of $1 does not verify"; }
}

# A verification that cannot fail would prove nothing: unsigned must fail.
if osslsigncode verify -CAfile certificate.pem -in "$built_launcher" >/dev/null 2>&1; then
  fail "an unsigned launcher passes verification"
fi

# 1. The build step, password from the environment at configure and build
#    time (where a careless build would capture it).
export LAUNCHER_SIGN_PASSWORD="$password"
cmake -S "$source_dir" -B build -G "$generator" ${toolchain:+"-DCMAKE_TOOLCHAIN_FILE=$toolchain"} \
  -DLAUNCHER_BUILD_TESTS=OFF -DLAUNCHER_SIGN=ON "-DLAUNCHER_SIGN_CERTIFICATE=$work/certificate.p12" \
  >configure.log 2>&1 || { cat configure.log >&2; fail "configuring a signed build"; }
cmake --build build -j"$(nproc)" --verbose --target launcher launcher_console >build.log 2>&1 ||
  { cat build.log >&2; fail "building a signed launcher"; }
unset LAUNCHER_SIGN_PASSWORD
signed=0
for exe in build/bin/*.exe; do
  verify "$exe"
  signed=$((signed + 1))
done
[ "$signed" -eq 2 ] || fail "expected the launcher and its console variant, found $signed executables"
grep -q "Signing" build.log || fail "the build log shows no signing step"

# 2. The script, password from a file, traced line by line.
cp "$built_launcher" unsigned.exe
bash -x "$sign" --password-file password.txt --name "Test App" certificate.p12 unsigned.exe from-file.exe \
  2>trace-file.log || { cat trace-file.log >&2; fail "signing with a password file"; }
verify from-file.exe
cmp -s unsigned.exe "$built_launcher" || fail "signing into another file changed its input"
grep -q "Text description: Test App" verify.log || fail "the description did not reach the signature"

# 3. The script in place, password from the environment, traced.
cp "$built_launcher" in-place.exe
LAUNCHER_SIGN_PASSWORD="$password" bash -x "$sign" certificate.p12 in-place.exe 2>trace-env.log ||
  { cat trace-env.log >&2; fail "signing in place with the password in the environment"; }
verify in-place.exe

# 4. A wrong password fails and leaves neither output nor half-signed file.
cp "$built_launcher" wrong.exe
if LAUNCHER_SIGN_PASSWORD="not $password" "$sign" certificate.p12 wrong.exe wrong-signed.exe 2>wrong.log; then
  fail "signing with a wrong password succeeded"
fi
[ ! -e wrong-signed.exe ] || fail "a failed signing left its output"
cmp -s wrong.exe "$built_launcher" || fail "a failed signing changed its input"
! ls -A | grep -q '^\.signing\.' || fail "a failed signing left a temporary file"

# The secret appears nowhere it must not. The logs and the build tree hold
# everything the runs printed or stored; password.txt and certificate files
# are outside them.
[ -s tool-command-lines.log ] || fail "the signing tool's command lines were not logged"
for log in tool-command-lines.log configure.log build.log trace-file.log trace-env.log wrong.log; do
  ! grep -qF -- "$password" "$log" || fail "the password appears in $log"
done
! grep -rqF -- "$password" build || fail "the password appears in the build tree: $(grep -rlF -- "$password" build)"
[ -f build/CMakeCache.txt ] || fail "no CMakeCache.txt to look at"
[ -z "$(ls -A "$TMPDIR")" ] || fail "temporary files left behind: $(ls -A "$TMPDIR")"
echo "signed and verified: $signed built executables and 2 copies; the password stayed out of every log"
