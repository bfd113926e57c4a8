#!/usr/bin/env bash
# Proves that the user's guide's update code does what the guide says, with
# the guide itself as the only copy of that code: the ```java block of
# "Updating from the application's side" in README.md (its subsections
# included) is compiled with a small driver (Main.java) into a scratch
# installation's app.jar, beside the update library's jar, and run with the
# host's JDK from another current directory. It must find the installation
# from its own jar, check release 2 (published by the library's command
# line on a loopback server, as the guide shows), stage exactly what changed
# and what is removed, sealed, and exit with 69; its outcome text must then
# say that an update is ready. Applying that update is the transactional
# launcher's part (Guide.LibraryUpdate).
#   self_update_test.sh README DRIVER_JAVA WORK_DIR SOURCE_DIR
set -euo pipefail
readme="$1"
driver="$2"
work="$3"
source_dir="$4"

for tool in javac jar java; do
  command -v "$tool" >/dev/null ||
    { echo "skipped: $tool is not installed (Debian package openjdk-17-jdk-headless)"; exit 77; }
done
fail() { echo "FAILED: $*" >&2; exit 1; }
started=$(date +%s%N)

rm -rf "$work"
mkdir -p "$work/src" "$work/classes" "$work/elsewhere"
work="$(realpath "$work")"
# A space and a '#' in the base directory: the library finds it from the jar's URL, where both must be decoded.
install="$work/My App #1"
mkdir -p "$install/runtime/bin" "$install/lib"

# The guide's code, exactly as printed: every ```java block between the
# section's heading and the next heading of its level or above.
awk -v out="$work/src/AppUpdate.java" -v count_file="$work/blocks" '
  /^### Updating from the application.s side[[:space:]]*$/ { in_section = 1; next }
  in_section && /^##?#?[[:space:]]/ { in_section = 0 }
  in_section && !in_block && /^```java[[:space:]]*$/ { in_block = 1; blocks++; next }
  in_block && /^```[[:space:]]*$/ { in_block = 0; next }
  in_block { print > out }
  END { print blocks + 0 > count_file }
' "$readme"
blocks="$(cat "$work/blocks")"
[ "$blocks" -eq 1 ] || fail "expected one java block in the update section of $readme, found $blocks"

"$source_dir/java/build.sh" jar "$work/library" 0-guide >"$work/library.log" 2>&1 ||
  { cat "$work/library.log" >&2; fail "building the update library"; }
library="$work/library/launcher-update-0-guide.jar"
# It compiles as shown, imports included, without a warning.
javac -Xlint:all -Werror -cp "$library" -d "$work/classes" "$work/src/AppUpdate.java" "$driver" >"$work/javac.log" 2>&1 ||
  { cat "$work/javac.log" >&2; fail "the guide's Java code does not compile cleanly"; }

# Release 1 as installed, with its manifest; release 2 changes app.jar, adds
# a file and drops lib/old.jar. The library's own jar is a file of both.
printf 'Main-Class: Main\nClass-Path: lib/launcher-update.jar\n' >"$work/manifest.mf"
jar --create --file "$install/app.jar" --manifest "$work/manifest.mf" -C "$work/classes" .
cp "$library" "$install/lib/launcher-update.jar"
printf 'stand-in' >"$install/runtime/bin/java.exe"
printf 'old' >"$install/lib/old.jar"
java -jar "$library" keygen "$work/private.key" "$work/public.key" >/dev/null
java -jar "$library" manifest --key "$work/private.key" --app com.example.myapp --version 1.0 --sequence 1 \
  --valid-days 90 --base https://downloads.example.com/myapp/1.0/ "$install" "$work/manifest-1.txt" >/dev/null
cp "$work/manifest-1.txt" "$install/update-manifest.txt"
release="$work/release-2"
cp -r "$install" "$release"
rm "$release/update-manifest.txt" "$release/lib/old.jar"
{ printf 'PK\003\004release 2\r\n\000'; head -c 70000 /dev/urandom; } >"$release/new.bin"
jar --update --file "$release/app.jar" -C "$work" blocks
mkdir -p "$release/lib/plugins"
printf 'new plugin\n' >"$release/lib/plugins/extra.jar"

# The application's side, on the host, started from elsewhere.
set +e
(cd "$work/elsewhere" && java -Djava.awt.headless=true -jar "$install/app.jar" update "$release" \
  "$work/private.key" "$work/public.key") >"$work/java.log" 2>&1
status=$?
set -e
[ "$status" -eq 69 ] || { cat "$work/java.log" >&2; fail "the guide's code exited with $status, not 69"; }
grep -qx 'before: \[\]' "$work/java.log" || fail "before the update, lastUpdate said: $(grep before "$work/java.log")"
update="$install/update"
for file in app.jar new.bin lib/plugins/extra.jar; do
  cmp "$release/$file" "$update/$file" || fail "update/$file is not release 2's"
done
cmp "$work/update-manifest.txt" "$update/update-manifest.txt" || fail "update/update-manifest.txt is not release 2's manifest"
staged="$(cd "$update" && find . -mindepth 1 | LC_ALL=C sort | tr '\n' ' ')"
[ "$staged" = "./.remove ./.sealed ./app.jar ./lib ./lib/plugins ./lib/plugins/extra.jar ./new.bin ./update-manifest.txt " ] ||
  fail "update/ holds other than release 2's changes: $staged"
[ "$(cat "$update/.remove")" = lib/old.jar ] || fail "the removal list is: $(cat "$update/.remove")"
[ "$(cat "$update/.sealed")" = "com.example.myapp 2.0 2" ] || fail "the seal is: $(cat "$update/.sealed")"
[ ! -e "$install/update.partial" ] || fail "update.partial is left"
[ "$(ls -A "$work/elsewhere")" = "" ] || fail "the guide's code wrote to the current directory"
after="$(cd "$work/elsewhere" && java -Djava.awt.headless=true -jar "$install/app.jar" outcome)"
[ "$after" = "An update is ready and is applied at the next start" ] || fail "after staging, lastUpdate said: $after"

rm -rf "$work"
echo "the guide's AppUpdate staged release 2 in $(( ($(date +%s%N) - started) / 1000000 )) ms"
