#!/usr/bin/env bash
# The update library with the real launcher: a scratch installation of
# release 1 runs under Wine with the stand-in runtime, which waits and then
# exits with 69. Meanwhile the library, on this machine's JDK, checks and
# stages release 2 from a loopback server (StageRelease.java). The launcher,
# built with the transactional update mode, must then apply it: the tree
# equals release 2 byte for byte, the removed files and directory are gone,
# the installed manifest is release 2's, the launcher's record says
# "applied" and the library reads it so. Then release 3 is staged while
# nothing runs, as for an application that goes on without restarting: the
# next plain start must apply it before the application starts.
#   transactional_update_test.sh SOURCE_DIR WORK_DIR WINE_RUN STAND_IN SHOW_STATUS LAUNCHER...
# The first LAUNCHER that carries the transactional mode is used; without
# one the test is skipped (77).
set -euo pipefail
source_dir="$1"
work="$2"
wine_run="$3"
stand_in="$4"
show_status="$5"
shift 5
fail() { echo "FAILED: $*" >&2; exit 1; }
for tool in javac jar java; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
launcher=""
for candidate in "$@"; do
  if [ -f "$candidate" ] && grep -aq 'transactional-update=on' "$candidate"; then launcher="$candidate"; break; fi
done
[ -n "$launcher" ] || { echo "skipped: none of the built launchers carries the transactional update mode"; exit 77; }
started=$(date +%s)

rm -rf "$work"
mkdir -p "$work"
work="$(realpath "$work")"
"$source_dir/java/build.sh" jar "$work/lib" 0-e2e >"$work/build.log" 2>&1 || { cat "$work/build.log" >&2; fail "building the library"; }
library="$work/lib/launcher-update-0-e2e.jar"
mkdir -p "$work/driver"
javac -Xlint:all -Werror -cp "$library" -d "$work/driver" "$source_dir/java/e2e/StageRelease.java"
java -jar "$library" keygen "$work/private.key" "$work/public.key" >/dev/null

# Release 1, as its publisher built it; the installation is a copy with its manifest.
v1="$work/release-1" v2="$work/release-2"
install="$work/My App #1"
mkdir -p "$v1/runtime/bin" "$v1/lib" "$v1/plugins/p"
cp "$launcher" "$v1/MyApp.exe"
cp "$stand_in" "$v1/runtime/bin/java.exe"
# The first run waits while the library stages, then asks for the update.
printf 'write running.txt yes\nsleep 20000\nexit 69\n' >"$v1/runtime/bin/script-1.txt"
printf 'exit 0\n' >"$v1/runtime/bin/script-2.txt"
{ printf 'PK\003\004release 1\r\n'; head -c 60000 /dev/urandom; } >"$v1/app.jar"
head -c 5000 /dev/urandom >"$v1/lib/kept.jar"
printf 'obsolete' >"$v1/lib/old.jar"
printf 'a plugin' >"$v1/plugins/p/x.txt"
java -jar "$library" manifest --key "$work/private.key" --app com.example.e2e --version 1.0 --sequence 1 \
  --valid-days 1 --base https://example.com/1.0/ "$v1" "$work/manifest-1.txt" >/dev/null
cp -r "$v1" "$install"
cp "$work/manifest-1.txt" "$install/update-manifest.txt"

# Release 2: a new app.jar, a new file in a new directory, lib/old.jar and plugins\ gone.
cp -r "$v1" "$v2"
{ printf 'PK\003\004release 2\n\000'; head -c 90000 /dev/urandom; } >"$v2/app.jar"
mkdir -p "$v2/docs"
printf 'new in 2\r\n' >"$v2/docs/read me #1.txt"
rm -r "$v2/lib/old.jar" "$v2/plugins"

set +e
"$wine_run" "$show_status" "Z:${install//\//\\}\\MyApp.exe" >"$work/launcher.out" 2>"$work/launcher.err" </dev/null &
launcher_pid=$!
set -e
for _ in $(seq 1 600); do
  [ -e "$install/running.txt" ] && break
  kill -0 "$launcher_pid" 2>/dev/null || break
  sleep 0.1
done
[ -e "$install/running.txt" ] || { cat "$work/launcher.err" >&2; fail "the application did not start"; }
java -cp "$library:$work/driver" StageRelease stage "$install" "$v2" "$work/private.key" "$work/public.key" 2.0 2 plugins \
  >"$work/stage.log" 2>&1 || { cat "$work/stage.log" >&2; kill "$launcher_pid" 2>/dev/null; fail "staging release 2"; }
[ "$(cat "$install/runtime/bin/runs.txt")" = 1 ] && kill -0 "$launcher_pid" 2>/dev/null ||
  fail "the application ended before the library had staged (raise the stand-in's sleep)"
[ -f "$install/update/.sealed" ] || fail "nothing sealed is staged: $(cat "$work/stage.log")"
set +e
wait "$launcher_pid"
set -e
report="$(tr -d '\r' <"$work/launcher.err" | grep '^exit status' || true)"
[ "$report" = "exit status 0 (0x00000000)" ] ||
  { cat "$work/launcher.out" "$work/launcher.err" >&2; fail "the launcher did not end with 0: ${report:-no status}"; }
[ "$(cat "$install/runtime/bin/runs.txt")" = 2 ] || fail "the application did not start again after the update"

# The release byte for byte: only the stand-in's records, the marker and the
# launcher's record and lock are extra.
check_release() {  # RELEASE_DIR SEAL
  local name
  for name in update update.partial update.stale update.journal update.backup; do
    [ ! -e "$install/$name" ] || fail "$name is still there after the update to $2"
  done
  cmp "$work/update-manifest.txt" "$install/update-manifest.txt" || fail "the installed manifest is not that of $2"
  diff -r --no-dereference -x 'runs.txt' -x 'call-*.txt' -x 'startup-*.txt' -x running.txt -x ran-on-3.txt -x update.outcome \
    -x update.lock -x update-manifest.txt "$1" "$install" >"$work/diff.txt" ||
    { cat "$work/diff.txt" >&2; fail "the installation differs from $2"; }
  outcome="$(cat "$install/update.outcome")"
  [ "$(printf '%s\n' "$outcome" | sed -n 1p)" = "launcher-update-outcome 1" ] &&
    printf '%s\n' "$outcome" | grep -qx 'result=applied' && printf '%s\n' "$outcome" | grep -qx "update=$2" ||
    fail "the launcher's record does not say $2 was applied: $outcome"
  read_back="$(java -cp "$library:$work/driver" StageRelease outcome "$install")"
  case "$read_back" in
    "UpdateOutcome[state=APPLIED, update=$2, "*) ;;
    *) fail "the library reads the record as: $read_back" ;;
  esac
}
check_release "$v2" "com.example.e2e 2.0 2"

# Release 3, staged while nothing runs; the next plain start applies it
# before the application's third run.
v3="$work/release-3"
cp -r "$v2" "$v3"
rm -r "$v3/docs"
{ printf 'PK\003\004release 3\n'; head -c 20000 /dev/urandom; } >"$v3/app.jar"
printf 'write ran-on-3.txt yes\nexit 0\n' >"$v3/runtime/bin/script-3.txt"
java -cp "$library:$work/driver" StageRelease stage "$install" "$v3" "$work/private.key" "$work/public.key" 3.0 3 docs \
  >"$work/stage.log" 2>&1 || { cat "$work/stage.log" >&2; fail "staging release 3"; }
# The third run's script must come with release 3 itself.
[ ! -e "$install/runtime/bin/script-3.txt" ] || fail "release 3 reached the installation before the launcher ran"
"$wine_run" "$show_status" "Z:${install//\//\\}\\MyApp.exe" >"$work/launcher.out" 2>"$work/launcher.err" </dev/null || true
report="$(tr -d '\r' <"$work/launcher.err" | grep '^exit status' || true)"
[ "$report" = "exit status 0 (0x00000000)" ] ||
  { cat "$work/launcher.out" "$work/launcher.err" >&2; fail "the plain start did not end with 0: ${report:-no status}"; }
[ "$(cat "$install/runtime/bin/runs.txt")" = 3 ] || fail "the application did not run once at the plain start"
[ -e "$install/ran-on-3.txt" ] || fail "the application's third run did not find release 3's script: not applied before it started"
check_release "$v3" "com.example.e2e 3.0 3"

rm -rf "$work"
echo "the library staged release 2 while the application ran and release 3 while none did; the launcher applied both in $(($(date +%s) - started)) s"
