#!/usr/bin/env bash
# Proves that the user's guide's update code does what the guide says, with
# the guide itself as the only copy of that code: the ```java block of
# "Updating from the application's side" in README.md is compiled with a
# small driver (Main.java) into a scratch installation's app.jar and run
# with the host's JDK, from another current directory. It must find the
# base directory from its own jar, clear what an earlier attempt left in
# update\, stage exactly the two new files and exit with 69. The built
# launcher then runs in that installation under Wine, with the stand-in
# runtime as runtime\bin\java.exe (exit 69 on its first run, 0 on its
# second), and must merge exactly those bytes, remove update\, start the
# runtime twice with the same command line and end with 0.
#   self_update_test.sh README DRIVER_JAVA WORK_DIR WINE_RUN LAUNCHER STAND_IN SHOW_STATUS
set -euo pipefail
readme="$1"
driver="$2"
work="$3"
wine_run="$4"
launcher="$5"
stand_in="$6"
show_status="$7"

for tool in javac jar java; do
  command -v "$tool" >/dev/null ||
    { echo "skipped: $tool is not installed (Debian package openjdk-17-jdk-headless)"; exit 77; }
done
fail() { echo "FAILED: $*" >&2; exit 1; }
started=$(date +%s%N)

rm -rf "$work"
mkdir -p "$work/src" "$work/classes" "$work/downloads" "$work/elsewhere"
work="$(realpath "$work")"
# A space and a '#' in the base directory: the class finds it from its
# jar's URL, where both must be decoded.
install="$work/My App #1"
mkdir -p "$install/runtime/bin" "$install/lib"

# The guide's code, exactly as printed: every ```java block between the
# section's heading and the next heading (its own subsections included).
awk -v out="$work/src/SelfUpdate.java" -v count_file="$work/blocks" '
  /^### Updating from the application.s side[[:space:]]*$/ { in_section = 1; next }
  in_section && /^##/ { in_section = 0 }
  in_section && !in_block && /^```java[[:space:]]*$/ { in_block = 1; blocks++; next }
  in_block && /^```[[:space:]]*$/ { in_block = 0; next }
  in_block { print > out }
  END { print blocks + 0 > count_file }
' "$readme"
blocks="$(cat "$work/blocks")"
[ "$blocks" -eq 1 ] || fail "expected one java block in the update section of $readme, found $blocks"

# It compiles as shown, imports included, without a warning.
javac -Xlint:all -Werror -d "$work/classes" "$work/src/SelfUpdate.java" "$driver" >"$work/javac.log" 2>&1 ||
  { cat "$work/javac.log" >&2; fail "the guide's Java code does not compile cleanly"; }
jar --create --file "$install/app.jar" -C "$work/classes" .

# The installation before the update, and what an earlier, unfinished
# attempt left in update\ (nested, so the tree must go bottom-up).
cp "$launcher" "$install/MyApp.exe"
cp "$stand_in" "$install/runtime/bin/java.exe"
printf 'exit 69\n' >"$install/runtime/bin/script-1.txt"
printf 'exit 0\n' >"$install/runtime/bin/script-2.txt"
printf 'the old extra\n' >"$install/lib/extra.jar"
mkdir -p "$install/update/lib/plugins/stale"
printf 'half an old download' >"$install/update/app.jar"
printf 'left over' >"$install/update/lib/plugins/stale/left-over.jar"
printf 'left over' >"$install/update/notes.txt"

# The downloads: binary bytes, with CR LF, LF and NUL among them, so that
# no text translation can pass unnoticed.
{ printf 'PK\003\004new app\r\n\000\n'; head -c 70000 /dev/urandom; } >"$work/downloads/app.jar"
{ printf 'PK\003\004new extra\n\000\r\n'; head -c 5000 /dev/urandom; } >"$work/downloads/extra.jar"

# A decoy update\ in the current directory: code that took the current
# directory for the base directory would clear it.
mkdir -p "$work/elsewhere/update"
printf 'canary' >"$work/elsewhere/update/canary.txt"

# 1. The application's side, on the host.
set +e
(cd "$work/elsewhere" && java -cp "$install/app.jar" Main "$work/downloads/app.jar" "$work/downloads/extra.jar") \
  >"$work/java.log" 2>&1
status=$?
set -e
[ "$status" -eq 69 ] || { cat "$work/java.log" >&2; fail "the guide's code exited with $status, not 69"; }
cmp "$work/downloads/app.jar" "$install/update/app.jar" || fail "update/app.jar is not the new app.jar"
cmp "$work/downloads/extra.jar" "$install/update/lib/extra.jar" || fail "update/lib/extra.jar is not the new extra.jar"
staged="$(cd "$install/update" && find . -mindepth 1 | LC_ALL=C sort | tr '\n' ' ')"
[ "$staged" = "./app.jar ./lib ./lib/extra.jar " ] || fail "update/ holds more than the staged files: $staged"
[ "$(cat "$work/elsewhere/update/canary.txt")" = canary ] && [ "$(ls -A "$work/elsewhere/update")" = canary.txt ] ||
  fail "the guide's code touched update/ in the current directory"

# 2. The launcher's side, under Wine: Z:\ is the host's root.
windows_path="Z:${install//\//\\}\\MyApp.exe"
set +e
"$wine_run" "$show_status" "$windows_path" >"$work/launcher.out" 2>"$work/launcher.err" </dev/null
set -e
report="$(tr -d '\r' <"$work/launcher.err" | grep '^exit status' || true)"
[ "$report" = "exit status 0 (0x00000000)" ] ||
  { cat "$work/launcher.out" "$work/launcher.err" >&2; fail "the launcher did not end with 0: ${report:-no status}"; }
cmp "$work/downloads/app.jar" "$install/app.jar" || fail "app.jar does not hold the staged bytes"
cmp "$work/downloads/extra.jar" "$install/lib/extra.jar" || fail "lib/extra.jar does not hold the staged bytes"
[ ! -e "$install/update" ] || fail "update/ is still there: $(cd "$install/update" && find . | tr '\n' ' ')"
runs="$(cat "$install/runtime/bin/runs.txt")"
[ "$runs" -eq 2 ] || fail "the runtime ran $runs times, not twice"
cmp -s "$install/runtime/bin/call-1.txt" "$install/runtime/bin/call-2.txt" ||
  fail "the restart's command line differs: [$(cat "$install/runtime/bin/call-1.txt")] [$(cat "$install/runtime/bin/call-2.txt")]"
case "$(cat "$install/runtime/bin/call-1.txt")" in
  *' -jar "'*'\My App #1\app.jar"') ;;
  *) fail "the runtime was not started on the installation's app.jar: $(cat "$install/runtime/bin/call-1.txt")" ;;
esac

rm -rf "$work"
echo "the guide's SelfUpdate staged 2 files and the launcher merged them in $(( ($(date +%s%N) - started) / 1000000 )) ms"
