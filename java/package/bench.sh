#!/usr/bin/env bash
# The packaging tool's benchmark: package --jdk against jpackage --type
# app-image for the same jar, modules, jlink options and jmods (the build
# machine's own JDK for both), as a time ratio (goal: at most 1.2) and the
# installed size against jpackage's image.
#   java/package/bench.sh BUILD_DIR [RUNS]
# BUILD_DIR as for java/package/test.sh (the launcher's cross build, with
# brand-native/brand).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:?usage: java/package/bench.sh BUILD_DIR [RUNS]}" && pwd)"
out="$build/package-bench"
mkdir -p "$out/bin"
cp "$build/bin/launcher.exe" "$build/bin/launcher-console.exe" "$build/bin/brand.exe" "$build/brand-native/brand" "$out/bin/"
"$here/build.sh" jar "$out" 0.0.0-bench "$out/bin" >/dev/null
rm -rf "$out/bench-classes" && mkdir -p "$out/bench-classes"
javac --release 17 -Xlint:all -Werror -encoding UTF-8 -cp "$out/launcher-package-0.0.0-bench.jar" -d "$out/bench-classes" \
  "$here/bench/org/launcher/packaging/PackageBench.java"
java -cp "$out/launcher-package-0.0.0-bench.jar:$out/bench-classes" org.launcher.packaging.PackageBench "$out/work" "${2:-5}"
