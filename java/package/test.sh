#!/usr/bin/env bash
# The packaging tool's tests: its JUnit tests (the installation, the zip,
# jlink, the update release, the rules), then its installer under Wine.
#   java/package/test.sh BUILD_DIR
# BUILD_DIR is the launcher's cross build (scripts/test.sh's), with the
# native branding tool in BUILD_DIR/brand-native.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:?usage: java/package/test.sh BUILD_DIR}" && pwd)"
# Non-ASCII names (Łódź) need a UTF-8 locale, for Java's file names and for
# Wine's; a bare container has none set.
case "${LC_ALL:-${LANG:-}}" in *UTF-8* | *utf8*) ;; *) export LC_ALL=C.UTF-8 ;; esac
"$here/build.sh" test "$build/package-java" "$build"
"$here/test/installer_test.sh" "$build" "$build/package-java/launcher-package-0.0.0-test.jar"
