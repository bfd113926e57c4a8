#!/usr/bin/env bash
# Builds launcher-package, the packaging tool, with the JDK alone, and tests it.
#   java/package/build.sh jar OUT_DIR VERSION BIN_DIR
#       OUT_DIR/launcher-package-VERSION.jar, its -sources.jar and .pom; the jar
#       holds the update library's classes and BIN_DIR's launcher.exe,
#       launcher-console.exe, brand.exe and brand (Linux x86-64)
#   java/package/build.sh test OUT_DIR BUILD_DIR [JUNIT ARGUMENTS...]
#       builds that jar (version 0.0.0-test) from the launcher's cross build in
#       BUILD_DIR (bin/, brand-native/brand) and runs the JUnit 5 tests against it
# The jars are reproducible, as the update library's (entries in name order,
# every time stamp SOURCE_DATE_EPOCH, default the last commit's time).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
library="$(cd "$here/.." && pwd)"
junit="${JUNIT_CONSOLE_JAR:-/usr/share/java/junit-platform-console-standalone.jar}"
fail() { echo "java/package/build.sh: $*" >&2; exit 1; }
artifact=launcher-package

. "$library/reproducible_jar.sh" "$here"

# The tool's and the update library's classes, with the template and BIN_DIR's executables, into $1.
build_classes() {
  local classes="$1" bin="$2"
  rm -rf "$classes" && mkdir -p "$classes"
  find "$library/src" "$here/src" -name '*.java' | LC_ALL=C sort >"$classes.sources"
  javac --release 17 -Xlint:all -Werror -encoding UTF-8 -d "$classes" @"$classes.sources"
  cp -r "$here/resources/." "$classes/"
  mkdir -p "$classes/org/launcher/packaging/bin"
  for file in launcher.exe launcher-console.exe brand.exe brand; do
    [ -f "$bin/$file" ] || fail "$bin has no $file"
    cp "$bin/$file" "$classes/org/launcher/packaging/bin/$file"
  done
}

build_jar() {
  local out="$1" version="$2" bin="$3"
  mkdir -p "$out"
  local work="$out/.work-package"
  build_classes "$work/classes" "$bin"
  printf 'Main-Class: org.launcher.packaging.PackageTool\nAutomatic-Module-Name: org.launcher.packaging\nImplementation-Title: %s\nImplementation-Version: %s\n' \
    "$artifact" "$version" >"$work/MANIFEST.MF"
  make_jar "$out/$artifact-$version.jar" "$work/classes" --manifest "$work/MANIFEST.MF"
  rm -rf "$work/sources" && mkdir -p "$work/sources"
  cp -r "$library/src/." "$here/src/." "$here/resources/." "$work/sources/"
  make_jar "$out/$artifact-$version-sources.jar" "$work/sources"
  sed "s|@VERSION@|$version|" "$here/pom.xml.in" >"$out/$artifact-$version.pom"
  rm -rf "$work"
}

case "${1:-}" in
  jar)
    [ $# -eq 4 ] || fail "usage: java/package/build.sh jar OUT_DIR VERSION BIN_DIR"
    build_jar "$2" "$3" "$(cd "$4" && pwd)"
    echo "built $2/$artifact-$3.jar, -sources.jar and .pom (org.launcher:$artifact:$3)"
    ;;
  test)
    [ $# -ge 3 ] || fail "usage: java/package/build.sh test OUT_DIR BUILD_DIR [JUNIT ARGUMENTS...]"
    out="$(mkdir -p "$2" && cd "$2" && pwd)" build="$(cd "$3" && pwd)"; shift 3
    [ -f "$junit" ] || fail "no $junit (Debian package junit5)"
    # The cross build's launchers and brand.exe, and the native brand.
    bin="$out/bin"
    rm -rf "$bin" && mkdir -p "$bin"
    cp "$build/bin/launcher.exe" "$build/bin/launcher-console.exe" "$build/bin/brand.exe" "$build/brand-native/brand" "$bin/"
    build_jar "$out" 0.0.0-test "$bin"
    rm -rf "$out/test-classes" && mkdir -p "$out/test-classes"
    find "$here/test" -name '*.java' | LC_ALL=C sort >"$out/test.sources"
    javac --release 17 -Xlint:all -Xlint:-processing -Werror -encoding UTF-8 -cp "$out/$artifact-0.0.0-test.jar:$junit" \
      -d "$out/test-classes" @"$out/test.sources"
    [ $# -gt 0 ] || set -- --scan-class-path "$out/test-classes"
    PACKAGE_JAR="$out/$artifact-0.0.0-test.jar" STAND_IN="$build/bin/stand_in_java.exe" REPOSITORY="$(cd "$library/.." && pwd)" \
      java -jar "$junit" --disable-banner --details=tree --fail-if-no-tests \
      --class-path "$out/$artifact-0.0.0-test.jar:$out/test-classes" "$@"
    ;;
  *) fail "usage: java/package/build.sh jar OUT_DIR VERSION BIN_DIR | test OUT_DIR BIN_DIR" ;;
esac
