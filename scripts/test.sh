#!/usr/bin/env bash
# Installs what is missing, builds the launcher and every test program for
# Windows, and runs all tests under Wine (with a virtual X display for the
# window tests).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$root/build}"
"$root/scripts/install-deps.sh"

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
  wine "$1/bin/keep_desktop.exe" >/dev/null 2>&1 &
  # Under parallel load Wine very rarely fails to start a process (a test
  # program that ends at once with no output, or ERROR_INTERNAL_ERROR from
  # CreateProcess). A failed test therefore runs once more, alone, and the
  # run says so; a real fault fails both times.
  if ! ctest --test-dir "$1" --output-on-failure -j"$(nproc)" "${@:2}"; then
    echo "test.sh: running the failed tests once more, one at a time"
    ctest --test-dir "$1" --output-on-failure --rerun-failed
  fi
' bash "$BUILD_DIR" "$@"
