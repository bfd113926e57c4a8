#!/usr/bin/env bash
# Builds the update library with the JDK alone (javac, jar), and tests it.
#   java/build.sh jar OUT_DIR VERSION   OUT_DIR/launcher-update-VERSION.jar, its -sources.jar and .pom
#   java/build.sh test OUT_DIR [SELECTORS]  compiles and runs the JUnit 5 tests (Debian's junit5
#                                       package), all of them or those selected (--select-class ...)
#   java/build.sh package ...           the packaging tool, launcher-package (java/package/build.sh)
# The jars are reproducible: entries in name order, every time stamp
# SOURCE_DATE_EPOCH (default: the last commit's time), and classes compiled
# for Java 17 by the installed JDK.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
junit="${JUNIT_CONSOLE_JAR:-/usr/share/java/junit-platform-console-standalone.jar}"
fail() { echo "java/build.sh: $*" >&2; exit 1; }

group=org.launcher
artifact=launcher-update

# Compiles the library's sources into $1 (emptied first).
compile_library() {
  rm -rf "$1" && mkdir -p "$1"
  find "$here/src" -name '*.java' | LC_ALL=C sort >"$1.sources"
  javac --release 17 -Xlint:all -Werror -encoding UTF-8 -d "$1" @"$1.sources"
}

. "$here/reproducible_jar.sh" "$here"

case "${1:-}" in
  jar)
    [ $# -eq 3 ] || fail "usage: java/build.sh jar OUT_DIR VERSION"
    out="$2" version="$3"
    mkdir -p "$out"
    out="$(cd "$out" && pwd)"
    work="$out/.work"
    compile_library "$work/classes"
    cat >"$work/MANIFEST.MF" <<MANIFEST
Main-Class: org.launcher.update.Publish
Automatic-Module-Name: org.launcher.update
Implementation-Title: $artifact
Implementation-Version: $version
MANIFEST
    make_jar "$out/$artifact-$version.jar" "$work/classes" --manifest "$work/MANIFEST.MF"
    rm -rf "$work/sources" && cp -r "$here/src" "$work/sources"
    make_jar "$out/$artifact-$version-sources.jar" "$work/sources"
    sed "s|@VERSION@|$version|" "$here/pom.xml.in" >"$out/$artifact-$version.pom"
    rm -rf "$work"
    echo "built $out/$artifact-$version.jar, -sources.jar and .pom ($group:$artifact:$version)"
    ;;
  test)
    [ $# -ge 2 ] || fail "usage: java/build.sh test OUT_DIR [JUNIT ARGUMENTS...]"
    out="$2"; shift 2
    [ -f "$junit" ] || fail "no $junit (Debian package junit5)"
    mkdir -p "$out"
    compile_library "$out/classes"
    rm -rf "$out/test-classes" && mkdir -p "$out/test-classes"
    find "$here/test" -name '*.java' | LC_ALL=C sort >"$out/test.sources"
    javac --release 17 -Xlint:all -Xlint:-processing -Werror -encoding UTF-8 -cp "$out/classes:$junit" \
      -d "$out/test-classes" @"$out/test.sources"
    # Selectors given (--select-class ...) replace the scan of every test class.
    [ $# -gt 0 ] || set -- --scan-class-path "$out/test-classes"
    java -jar "$junit" --disable-banner --details=tree --fail-if-no-tests \
      --class-path "$out/classes:$out/test-classes" "$@"
    ;;
  package) shift; exec "$here/package/build.sh" "$@" ;;  # the packaging tool: java/package/build.sh
  *) fail "usage: java/build.sh jar OUT_DIR VERSION | test OUT_DIR | package ..." ;;
esac
