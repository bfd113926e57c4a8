#!/usr/bin/env bash
# Installs what is missing, builds the launcher and every test program for
# Windows, and runs all tests under Wine (with a virtual X display for the
# window tests).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$root/build}"
"$root/scripts/install-deps.sh"

# Wine makes Windows file names from the Unix locale's charset: under the
# POSIX locale (a bare container sets no LANG) it cannot create non-ASCII
# names, and CMake reads the sources' non-ASCII text as other characters.
# Without a UTF-8 locale the run takes glibc's built-in C.UTF-8, or, where
# that is missing, one built into the build folder. LC_ALL, because a LANG
# would not outweigh an LC_ALL=C; tests that need another locale set both
# LC_ALL and LOCPATH themselves.
charmap="$(locale charmap 2>/dev/null || true)"
if [ "$charmap" != UTF-8 ]; then
  utf8="$(locale -a 2>/dev/null | grep -i -m1 -x 'c\.utf-\?8' || true)"
  if [ -z "$utf8" ]; then
    mkdir -p "$BUILD_DIR/locale"
    localedef -i en_US -f UTF-8 "$BUILD_DIR/locale/en_US.UTF-8"
    export LOCPATH="$BUILD_DIR/locale"
    utf8=en_US.UTF-8
  fi
  export LC_ALL="$utf8"
  [ "$(locale charmap)" = UTF-8 ] || { echo "test.sh: the locale $utf8 does not give UTF-8" >&2; exit 1; }
  echo "test.sh: the locale's charset is ${charmap:-unknown}, not UTF-8; running under LC_ALL=$LC_ALL"
fi

# The pure string functions, natively with sanitizers and libFuzzer: their
# kept inputs, then a few seconds of fuzzing per target.
FUZZ_BUILD_DIR="$BUILD_DIR/fuzz" "$root/scripts/fuzz.sh"

# A second compiler over the launcher's sources (clang, same target, -Werror),
# and the CI workflow's syntax and schema.
"$root/scripts/clang-check.sh"
action-validator "$root"/.github/workflows/*.yml
echo "workflows valid: $(cd "$root" && ls .github/workflows/*.yml | tr '\n' ' ')"

cmake -S "$root" -B "$BUILD_DIR" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" >/dev/null
cmake --build "$BUILD_DIR" -j"$(nproc)"

# The branding tool, natively for the build machine, with its unit tests;
# they brand the launcher just built.
cmake -S "$root/tools/brand" -B "$BUILD_DIR/brand-native" -DBRAND_TEST_LAUNCHER="$BUILD_DIR/bin/launcher.exe" >/dev/null
cmake --build "$BUILD_DIR/brand-native" -j"$(nproc)"
ctest --test-dir "$BUILD_DIR/brand-native" --output-on-failure -j"$(nproc)"

# The update library for applications (Java, JUnit 5), and its benchmark
# pairs in their short form.
"$root/java/build.sh" test "$BUILD_DIR/java"
"$root/java/bench.sh" --smoke "$BUILD_DIR/java-bench"
# The packaging tool (launcher-package), its installer under Wine too.
"$root/java/package/test.sh" "$BUILD_DIR"

. "$root/scripts/wine-session.sh"
# Windows only exist with a display; one Xvfb serves the whole run.
export -f stop_wine
xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
  set -euo pipefail
  # It starts the desktop process before any test program can, and says so
  # with a file.
  ready="$1/keep_desktop.ready"
  rm -f "$ready"
  wine "$1/bin/keep_desktop.exe" "$(winepath -w "$ready")" >/dev/null 2>&1 &
  waited=0
  while [ ! -e "$ready" ] && [ "$waited" -lt 600 ]; do sleep 0.1; waited=$((waited + 1)); done
  [ -e "$ready" ] || echo "test.sh: keep_desktop.exe gave no sign of the desktop within 60 s; testing without" >&2
  # Under parallel load Wine very rarely fails to start a process (a test
  # program that ends at once with no output, or ERROR_INTERNAL_ERROR from
  # CreateProcess). A failed test therefore runs once more, alone, and the
  # run says so; a real fault fails both times.
  if ! ctest --test-dir "$1" --output-on-failure -j"$(nproc)" "${@:2}"; then
    echo "test.sh: running the failed tests once more, one at a time"
    ctest --test-dir "$1" --output-on-failure --rerun-failed
  fi
' bash "$BUILD_DIR" "$@"
