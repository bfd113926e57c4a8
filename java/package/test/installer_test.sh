#!/usr/bin/env bash
# The installer that launcher-package builds, run as a user would under
# Wine, in a fresh prefix of its own: silent install, what it installed
# (files, keys, shortcuts), the installed launcher starting the stand-in
# runtime, an upgrade, the refusal while the application runs, the silent
# uninstall, signing, and hostile names.
#   java/package/test/installer_test.sh BUILD_DIR PACKAGE_JAR
# BUILD_DIR: the launcher's cross build (bin/stand_in_java.exe). Needs
# makensis, osslsigncode, openssl, python3, wine and the mingw-w64 compiler
# (scripts/install-deps.sh installs them).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "$1" && pwd)"
jar="$(cd "$(dirname "$2")" && pwd)/$(basename "$2")"
work="$build/package-installer-test"
rm -rf "$work" && mkdir -p "$work"
failures=0
pass() { echo "  ok: $*"; }
failed() { echo "  FAILED: $*"; failures=$((failures + 1)); }
check() { local what="$1"; shift; if "$@"; then pass "$what"; else failed "$what"; fi; }

# Tools of the test's own: a job object that waits for the uninstaller's
# copy in %TEMP% as well; a holder of update.lock's byte 1.
x86_64-w64-mingw32-g++-posix -O2 -static -o "$work/run_in_job.exe" "$here/windows/run_in_job.cc"
x86_64-w64-mingw32-g++-posix -O2 -static -municode -o "$work/hold_lock.exe" "$here/windows/hold_lock.cc"
x86_64-w64-mingw32-g++-posix -O2 -static -municode -o "$work/version_of.exe" "$here/windows/version_of.cc" -lversion
x86_64-w64-mingw32-g++-posix -O2 -static -o "$work/jvm_shim.exe" "$here/windows/jvm_shim.cc" -lshell32

export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="winedbg.exe=d;mscoree=d;mshtml=d"
echo "creating Wine prefix $WINEPREFIX"
wineboot -i >/dev/null 2>&1
wineserver -w
wine winecfg -v win10 >/dev/null 2>&1
wineserver -w
user_dir="$(find "$WINEPREFIX/drive_c/users" -mindepth 1 -maxdepth 1 ! -name Public | head -n 1)"
# Wine links the Desktop and the other profile folders to the Unix home;
# the test's shortcuts stay inside the prefix.
for link in "$user_dir"/*; do
  if [ -L "$link" ]; then rm "$link" && mkdir "$link"; fi
done
wineserver -p
trap 'wineserver -k 2>/dev/null || true' EXIT
local_dir="$user_dir/AppData/Local"
programs="$local_dir/Programs"
start_menu="$user_dir/AppData/Roaming/Microsoft/Windows/Start Menu/Programs"
desktop="$user_dir/Desktop"

in_job() { wine "$work/run_in_job.exe" "$@"; }
# The Windows form of a Unix path, worked out here rather than by winepath,
# which is one more Wine start that can fail under load: drive_c is C:, the
# rest Z:.
win() {
  local p drive_c
  p="$(realpath -m "$1")" drive_c="$(realpath -m "$WINEPREFIX/drive_c")"
  case "$p" in
    "$drive_c"/*) p="C:/${p#"$drive_c"/}" ;;
    *) p="Z:$p" ;;
  esac
  printf '%s' "${p//\//\\}"
}
# The value NAME of registry KEY, exactly (reg export writes UTF-16); empty with status 1 when absent.
reg_value() {
  rm -f "$work/export.reg"
  wine reg export "$1" "$(win "$work/export.reg")" >/dev/null 2>&1 || return 1
  python3 - "$work/export.reg" "$2" <<'PY'
import sys
text = open(sys.argv[1], encoding="utf-16").read()
want = '@' if sys.argv[2] == '' else '"' + sys.argv[2] + '"'
for line in text.splitlines():
    if line.startswith(want + '='):
        value = line[len(want) + 1:]
        if value.startswith('"'):
            out, i = [], 1
            while value[i] != '"':
                if value[i] == '\\':
                    i += 1
                out.append(value[i]); i += 1
            sys.stdout.write(''.join(out))
        else:
            sys.stdout.write(value)
        sys.exit(0)
sys.exit(1)
PY
}
signed() { rm -f "$work/sig.der"; osslsigncode extract-signature -in "$1" -out "$work/sig.der" >/dev/null 2>&1; }
key_exists() { wine reg query "$1" >/dev/null 2>&1; }
# Whether FILE holds TEXT in UTF-16LE (a shortcut's item list and string data).
holds_utf16() { python3 -c 'import sys; sys.exit(0 if sys.argv[2].encode("utf-16-le") in open(sys.argv[1], "rb").read() else 1)' "$1" "$2"; }

# The sample: a stand-in runtime that prints a line and exits with 5.
sample="$work/sample"
mkdir -p "$sample/runtime/bin/server" "$sample/lib" "$sample/extra/docs"
cp "$build/bin/stand_in_java.exe" "$sample/runtime/bin/java.exe"
printf 'stand-in jvm.dll' >"$sample/runtime/bin/server/jvm.dll"
printf 'out the installed sample runs\\n\nexit 5\n' >"$sample/runtime/bin/script.txt"
printf 'PK\005\006 stand-in archive' >"$sample/app.jar"
printf 'one' >"$sample/lib/helper.jar"
printf 'docs' >"$sample/extra/docs/README.txt"
# A file name makensis reads from the disk, never from the script.
printf 'named' >"$sample/extra/docs/Łódź \$HOME %1 \${NSISDIR}.txt"
# A self-signed code-signing certificate for --sign-command.
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/sign.key" -out "$work/sign.crt" -days 2 -subj "/CN=Test Signer" 2>/dev/null

package() {
  java -jar "$jar" package --app-id com.example.sample --vendor "Example Ltd" --jar "$sample/app.jar" \
    --lib "$sample/lib" --add "$sample/extra" --runtime "$sample/runtime" --icon "$here/../../../resources/launcher.ico" \
    --document-icon "$here/../../../resources/launcher.ico" --associate sampledoc="Sample document" --url-scheme sample-app \
    --console --transactional-update "$@"
}

echo "== packaging the sample, signed"
out1="$work/out1"
package --name Sample --version 1.0 --out "$out1" \
  --sign-command "osslsigncode sign -certs $work/sign.crt -key $work/sign.key -in {} -out {out}" \
  >"$work/package1.log" 2>&1 || { cat "$work/package1.log"; exit 1; }
setup1="$out1/Sample-1.0-setup.exe"
check "setup.exe was built" test -f "$setup1"
for exe in "$out1/Sample/Sample.exe" "$out1/Sample/Sample-console.exe" "$setup1"; do
  check "$(basename "$exe") is signed" signed "$exe"
done

echo "== setup.exe /S in a fresh prefix"
installed="$programs/Sample"
status=0; in_job "$(win "$setup1")" /S || status=$?
check "setup /S exits with 0 (got $status)" test "$status" -eq 0
check "the installed files are the installation, with uninstall.exe" \
  diff -r --exclude=uninstall.exe "$out1/Sample" "$installed"
check "uninstall.exe is installed" test -f "$installed/uninstall.exe"
check "uninstall.exe is signed (!uninstfinalize)" signed "$installed/uninstall.exe"
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\com.example.sample'
dir_w="$(win "$installed")"
expect_value() {
  local got
  got="$(reg_value "$1" "$2")" || got="<absent>"
  check "$1 $2 = $3" test "$got" = "$3"
}
expect_value "$key" DisplayName "Sample"
expect_value "$key" DisplayVersion "1.0"
expect_value "$key" Publisher "Example Ltd"
expect_value "$key" InstallLocation "$dir_w"
expect_value "$key" DisplayIcon "\"$dir_w\\Sample.exe\",0"
expect_value "$key" UninstallString "\"$dir_w\\uninstall.exe\""
expect_value "$key" QuietUninstallString "\"$dir_w\\uninstall.exe\" /S"
expect_value "$key" NoModify "dword:00000001"
expect_value "$key" NoRepair "dword:00000001"
size_kb=$(( ($(find "$out1/Sample" -type f -printf '%s\n' | awk '{ total += $1 } END { print total }') + 1023) / 1024 ))
expect_value "$key" EstimatedSize "dword:$(printf '%08x' "$size_kb")"
classes='HKCU\Software\Classes'
expect_value "$classes\\.sampledoc" "" "com.example.sample.sampledoc"
expect_value "$classes\\com.example.sample.sampledoc" "" "Sample document"
expect_value "$classes\\com.example.sample.sampledoc\\DefaultIcon" "" "\"$dir_w\\Sample.exe\",1"
expect_value "$classes\\com.example.sample.sampledoc\\shell\\open\\command" "" "\"$dir_w\\Sample.exe\" \"%1\""
expect_value "$classes\\sample-app" "URL Protocol" ""
expect_value "$classes\\sample-app\\shell\\open\\command" "" "\"$dir_w\\Sample.exe\" \"%1\""
check "the Start-menu shortcut exists" test -f "$start_menu/Sample.lnk"
check "the shortcut names the executable" holds_utf16 "$start_menu/Sample.lnk" "Sample.exe"
check "no desktop shortcut without /DESKTOP" test ! -e "$desktop/Sample.lnk"
if holds_utf16 "$start_menu/Sample.lnk" "com.example.sample"; then
  pass "the shortcut carries the AppUserModelID"
else
  echo "  skipped: platform lacks an AppUserModelID saved in a shortcut: Wine's shell link keeps no System.AppUserModel.ID"
fi
status=0; out="$(wine "$installed/Sample-console.exe" 2>&1)" || status=$?
check "the installed launcher runs the stand-in (status $status, output \"${out//$'\r'/}\")" \
  test "$status" -eq 5 -a "${out//$'\r'/}" = "the installed sample runs"
check "the installed launcher gives the runtime the AppUserModelID (STARTF_TITLEISAPPID)" \
  grep -qx 'title=com.example.sample' "$installed/runtime/bin/startup-1.txt"

# The installer and the uninstaller it wrote carry the application's icon and version.
icon_images="$(python3 -c '
import struct, sys
d = open(sys.argv[1], "rb").read()
n = struct.unpack_from("<H", d, 4)[0]
print(",".join(str(x) for x in sorted(struct.unpack_from("<I", d, 6 + 16 * i + 8)[0] for i in range(n))))' \
  "$here/../../../resources/launcher.ico")"
for exe in "$setup1" "$installed/uninstall.exe"; do
  facts="$(wine "$work/version_of.exe" "$(win "$exe")" | tr -d '\r')"
  for fact in ProductName=Sample ProductVersion=1.0 "CompanyName=Example Ltd" "icon_images=$icon_images"; do
    check "$(basename "$exe") carries $fact" grep -qxF -- "$fact" <<<"$facts"
  done
done

echo "== a second setup upgrades in place"
rm "$sample/lib/helper.jar"; printf 'two' >"$sample/lib/added.jar"
out2="$work/out2"
package --name Sample --version 2.0 --out "$out2" >"$work/package2.log" 2>&1 || { cat "$work/package2.log"; exit 1; }
status=0; in_job "$(win "$out2/Sample-2.0-setup.exe")" /S /DESKTOP || status=$?
check "the upgrade exits with 0 (got $status)" test "$status" -eq 0
check "the upgraded files are the new installation exactly (the old file and the stand-in's records gone)" \
  diff -r --exclude=uninstall.exe "$out2/Sample" "$installed"
expect_value "$key" DisplayVersion "2.0"
check "/DESKTOP adds the desktop shortcut" test -f "$desktop/Sample.lnk"

echo "== while the application runs"
wine "$work/hold_lock.exe" "$(win "$installed")\\update.lock" 60 >"$work/hold.log" 2>&1 &
holder=$!
for _ in $(seq 100); do grep -q held "$work/hold.log" 2>/dev/null && break; sleep 0.1; done
status=0; in_job "$(win "$out2/Sample-2.0-setup.exe")" /S || status=$?
check "setup /S refuses with exit code 3 (got $status)" test "$status" -eq 3
status=0; in_job "$(win "$installed/uninstall.exe")" /S "_?=$(win "$installed")" || status=$?
check "uninstall /S refuses with exit code 3 (got $status)" test "$status" -eq 3
check "the installation is untouched" diff -r --exclude=uninstall.exe --exclude=update.lock "$out2/Sample" "$installed"
kill "$holder" 2>/dev/null || true; wait "$holder" 2>/dev/null || true
# The lock goes with the holder's process; Wine's server may take a moment.
sleep 1
# The same with the installed launcher itself running the application.
printf 'sleep 6000\nexit 0\n' >"$installed/runtime/bin/script.txt"
wine "$installed/Sample-console.exe" >/dev/null 2>&1 &
running=$!
for _ in $(seq 100); do [ -e "$installed/runtime/bin/runs.txt" ] && break; sleep 0.1; done
status=0; in_job "$(win "$out2/Sample-2.0-setup.exe")" /S || status=$?
check "setup /S refuses with exit code 3 while the installed launcher runs (got $status)" test "$status" -eq 3
wait "$running" || true
status=0; in_job "$(win "$out2/Sample-2.0-setup.exe")" /S || status=$?
check "once it has ended, setup /S installs again (got $status)" test "$status" -eq 0

echo "== uninstall.exe /S"
mkdir -p "$local_dir/com.example.sample"
printf -- '-Xmx2g' >"$local_dir/com.example.sample/flags.txt"
status=0; in_job "$(win "$installed/uninstall.exe")" /S || status=$?
check "uninstall /S exits with 0 (got $status)" test "$status" -eq 0
check "no installation folder is left" test ! -e "$installed"
if key_exists "$key"; then failed "the uninstall key is left"; else pass "no uninstall key is left"; fi
for k in '.sampledoc' 'com.example.sample.sampledoc' 'sample-app'; do
  if key_exists "$classes\\$k"; then failed "HKCU\\Software\\Classes\\$k is left"; else pass "HKCU\\Software\\Classes\\$k removed"; fi
done
check "no Start-menu shortcut is left" test ! -e "$start_menu/Sample.lnk"
check "no desktop shortcut is left" test ! -e "$desktop/Sample.lnk"
check "the user's flags.txt stays" test "$(cat "$local_dir/com.example.sample/flags.txt")" = "-Xmx2g"

echo "== a folder of other files is refused"
mkdir -p "$work/other" && printf 'mine' >"$work/other/keep.txt"
status=0; in_job "$(win "$out2/Sample-2.0-setup.exe")" /S "/D=$(win "$work/other")" || status=$?
check "setup /S /D=<folder of other files> exits with 4 (got $status)" test "$status" -eq 4
check "the folder is untouched" test "$(ls "$work/other")" = "keep.txt"

echo "== setup into another folder moves the installation"
in_job "$(win "$out2/Sample-2.0-setup.exe")" /S >/dev/null 2>&1 || true
# /D= is read unquoted, to the end of the command line: no blank in this test's path,
# which Wine's command line would quote.
moved="$work/moved/Sample2"
status=0; in_job "$(win "$out2/Sample-2.0-setup.exe")" /S "/D=$(win "$moved")" || status=$?
check "setup /S /D=<another folder> exits with 0 (got $status)" test "$status" -eq 0
check "the old folder is gone (its own uninstaller ran)" test ! -e "$installed"
check "the new folder holds the installation" diff -r --exclude=uninstall.exe "$out2/Sample" "$moved"
expect_value "$key" InstallLocation "$(win "$moved")"
status=0; in_job "$(win "$moved/uninstall.exe")" /S || status=$?
check "and its uninstaller removes it (status $status)" test "$status" -eq 0 -a ! -e "$moved" -a ! -e "$start_menu/Sample.lnk"

echo "== a real JVM, the build machine's, behind a shim as runtime\\bin\\java.exe"
real="$work/real"
mkdir -p "$real/runtime/bin/server" "$real/src/hello" "$real/classes"
cp "$work/jvm_shim.exe" "$real/runtime/bin/java.exe"
command -v java | xargs readlink -f >"$real/runtime/bin/jvm.txt"
printf 'stand-in' >"$real/runtime/bin/server/jvm.dll"
cat >"$real/src/hello/Main.java" <<'JAVA'
package hello;
public class Main {
  public static void main(String[] a) {
    System.out.println("hello from Java " + Runtime.version().feature() + ", arguments " + String.join("|", a));
    System.exit(3);
  }
}
JAVA
javac -d "$real/classes" "$real/src/hello/Main.java"
jar --create --file "$real/app.jar" --main-class hello.Main -C "$real/classes" .
java -jar "$jar" package --name "Real App" --app-id com.example.real --version 1.0 --jar "$real/app.jar" \
  --runtime "$real/runtime" --forward-arguments --console --out "$real/out" >"$real/package.log" 2>&1 ||
  { cat "$real/package.log"; exit 1; }
status=0; in_job "$(win "$real/out/Real App-1.0-setup.exe")" /S || status=$?
check "setup /S installs it (got $status)" test "$status" -eq 0
status=0; out="$(wine "$programs/Real App/Real App-console.exe" "a b" c 2>&1 | tr -d '\r')" || status=$?
java_feature="$(java -XshowSettings:properties -version 2>&1 | sed -n 's/^ *java.version = \([0-9]*\).*/\1/p')"
check "the installed launcher runs the real application (status $status, output \"$out\")" \
  test "$status" -eq 3 -a "$out" = "hello from Java $java_feature, arguments a b|c"
in_job "$(win "$programs/Real App/uninstall.exe")" /S >/dev/null 2>&1 || true

echo "== hostile names"
# Each works everywhere (install, registry, uninstall) or is refused before anything is written.
hostile=(
  "works|Quote's \"App\""
  "works|Dollar \$%HOME% \$\$\\n \${NSISDIR} \$(^Name) \$INSTDIR"
  "works|A & B && C"
  "works|100% Sure %1 %PATH%"
  "works|Łódź Zürich 東京"
  "works|un.Install -Desktop !Bold"
  "refused|Line
Break"
  "refused|$(printf 'x%.0s' $(seq 200))"
)
n=0
for case in "${hostile[@]}"; do
  n=$((n + 1))
  expected="${case%%|*}" name="${case#*|}"
  out="$work/hostile-$n"
  status=0
  java -jar "$jar" package --name "$name" --vendor "$name" --description "$name" --copyright "$name" \
    --app-id "com.example.hostile$n" --version 1.0 --jar "$sample/app.jar" --runtime "$sample/runtime" \
    --associate "h$n=$name" --out "$out" >"$out.log" 2>&1 || status=$?
  label="$(printf '%s' "$name" | head -c 40 | tr '\n' '~')"
  if [ "$expected" = refused ]; then
    check "\"$label\" is refused with status 2 (got $status): $(head -n 1 "$out.log")" test "$status" -eq 2
    check "\"$label\": nothing written" test ! -e "$out"
    continue
  fi
  [ "$status" -eq 0 ] || { failed "\"$label\" packaged (status $status): $(cat "$out.log")"; continue; }
  folder="$(cd "$out" && find . -mindepth 1 -maxdepth 1 -type d | sed 's|^\./||')"
  status=0; in_job "$(win "$out/$folder-1.0-setup.exe")" /S || status=$?
  hkey="HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\com.example.hostile$n"
  check "\"$label\": setup /S exits with 0 (got $status)" test "$status" -eq 0
  check "\"$label\": installed in $folder" diff -r --exclude=uninstall.exe "$out/$folder" "$programs/$folder"
  expect_value "$hkey" DisplayName "$name"
  expect_value "$hkey" Publisher "$name"
  expect_value "$classes\\com.example.hostile$n.h$n" "" "$name"
  check "\"$label\": shortcut" test -f "$start_menu/$folder.lnk"
  status=0; in_job "$(win "$programs/$folder/uninstall.exe")" /S || status=$?
  check "\"$label\": uninstalled (status $status), nothing left" \
    test "$status" -eq 0 -a ! -e "$programs/$folder" -a ! -e "$start_menu/$folder.lnk"
done

echo
if [ "$failures" -ne 0 ]; then echo "installer tests: $failures FAILED"; exit 1; fi
echo "installer tests: all passed"
