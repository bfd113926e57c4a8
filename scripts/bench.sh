#!/usr/bin/env bash
# Builds the launcher and the benchmark programs for Windows (Release, in a
# build directory of their own), then times the launcher against the bare
# programs under Wine and prints the figures.
#   scripts/bench.sh [--smoke] [driver options: --rounds N --relay-mib N]
# --smoke runs everything once at tiny sizes and only checks that the
# benchmark still works. BUILD_DIR overrides the build directory.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$root/build-bench}"
"$root/scripts/install-deps.sh"

cmake -S "$root" -B "$BUILD_DIR" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
      -DCMAKE_BUILD_TYPE=Release -DLAUNCHER_BUILD_BENCH=ON >/dev/null
cmake --build "$BUILD_DIR" -j"$(nproc)" --target bench_driver

# The launcher is measured as it ships: stripped.
name="$(sed -n 's/^LAUNCHER_OUTPUT_NAME:[A-Z]*=//p' "$BUILD_DIR/CMakeCache.txt")"
mkdir -p "$BUILD_DIR/bench-bin"
stripped="$BUILD_DIR/bench-bin/$name.exe"
x86_64-w64-mingw32-strip -o "$stripped" "$BUILD_DIR/bin/$name.exe"

echo "date: $(date -u '+%Y-%m-%d %H:%M UTC'); machine: $(nproc) cores," \
     "$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'); $(wine --version 2>/dev/null)"
. "$root/scripts/wine-session.sh"
work="$(winepath -w "$BUILD_DIR/bench-work")"
# GUI programs under Wine need a display: one Xvfb for the whole run. The
# driver compares the launcher with the bare programs; the two cost
# programs measure the launcher's own relay and merge code in process; the
# last compares transactional updates on and off (merge and start).
xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
  set -euo pipefail
  bin="$1"; stripped="$2"; work="$3"; shift 3
  smoke=(); rounds=()
  for arg in "$@"; do [ "$arg" = --smoke ] && smoke=(--smoke); done
  for ((i = 1; i <= $#; i++)); do [ "${!i}" = --rounds ] && { j=$((i + 1)); rounds=(--rounds "${!j}"); }; done
  status=0
  wine "$bin/bench_driver.exe" --launcher "$stripped" --work "$work" "$@" || status=1
  wine "$bin/bench_stream_cost.exe" --work "$work" "${smoke[@]}" "${rounds[@]}" || status=1
  wine "$bin/bench_merge_cost.exe" --work "$work" "${smoke[@]}" "${rounds[@]}" || status=1
  wine "$bin/bench_transactional_cost.exe" --work "$work" "${smoke[@]}" "${rounds[@]}" || status=1
  exit $status
' bash "$BUILD_DIR/bin" "$(winepath -w "$stripped")" "$work" "$@"
