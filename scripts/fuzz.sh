#!/usr/bin/env bash
# Builds the native fuzzers of the launcher's pure string functions and of
# the branding tool's PE and icon readers (clang, libFuzzer,
# AddressSanitizer, UndefinedBehaviorSanitizer), replays every
# kept input below fuzz/regressions/, then fuzzes each target for a bounded
# time. Prints one summary line per target and exits non-zero on any
# failure. Installs nothing: clang comes with scripts/install-deps.sh.
#
#   FUZZ_SECONDS     seconds of fuzzing per target (default 5; 0 only replays)
#   FUZZ_BUILD_DIR   build folder (default build-fuzz in the repository)
#   FUZZ_TARGETS     targets to run (default all: command_line path_text
#                    text_mode launch_command launcher_options version_resource
#                    removal_list journal listing_record instance_frame
#                    brand_pe brand_ico)
#   CXX              the clang++ to build with (default clang++)
#
# An input that makes a target fail is copied into fuzz/regressions/<target>/
# so that every later run replays it; commit it with the fix.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${FUZZ_BUILD_DIR:-$root/build-fuzz}"
seconds="${FUZZ_SECONDS:-5}"
targets=(${FUZZ_TARGETS:-command_line path_text text_mode launch_command launcher_options version_resource removal_list journal listing_record instance_frame brand_pe brand_ico})
cxx="${CXX:-clang++}"

case "$seconds" in
  '' | *[!0-9]*) echo "fuzz: FUZZ_SECONDS must be a whole number of seconds, not '$seconds'" >&2; exit 2 ;;
esac
if ! command -v "$cxx" >/dev/null; then
  echo "fuzz: $cxx not found (scripts/install-deps.sh installs clang)" >&2
  exit 2
fi

mkdir -p "$build"
if ! { cmake -S "$root/fuzz" -B "$build" -DCMAKE_CXX_COMPILER="$cxx" &&
       cmake --build "$build" -j"$(nproc)"; } >"$build/build.log" 2>&1; then
  cat "$build/build.log" >&2
  echo "fuzz: build failed" >&2
  exit 1
fi

# Findings abort at once and show where they come from.
export ASAN_OPTIONS="${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"

# Runs one target: replay, then fuzzing. Writes its summary line to
# $build/logs/<target>.summary; the exit status tells pass or fail.
run_target() {
  local name="$1"
  local program="$build/fuzz_$name"
  local kept="$root/fuzz/regressions/$name"
  local corpus="$build/corpus/$name" artifacts="$build/artifacts/$name"
  local log="$build/logs/$name.log" summary="$build/logs/$name.summary"
  mkdir -p "$kept" "$corpus" "$artifacts"
  rm -f "$artifacts"/* "$log"

  # Replay: given files rather than a folder, libFuzzer runs each exactly once.
  local inputs=("$kept"/*)
  [ -e "${inputs[0]}" ] || inputs=()
  if [ ${#inputs[@]} -gt 0 ] && ! "$program" "${inputs[@]}" >"$log" 2>&1; then
    echo "fuzz $name: FAILED replaying kept inputs (${#inputs[@]}); see $log" >"$summary"
    return 1
  fi
  if [ "$seconds" -eq 0 ]; then
    echo "fuzz $name: ok, replayed ${#inputs[@]} kept inputs, no fuzzing (FUZZ_SECONDS=0)" >"$summary"
    return 0
  fi

  # Fuzz: new inputs go to the build's corpus (the first folder), which
  # grows from run to run; the kept inputs seed it. A hang counts as failure.
  local options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
                 -artifact_prefix="$artifacts/")
  [ -f "$root/fuzz/dictionaries/$name.dict" ] && options+=(-dict="$root/fuzz/dictionaries/$name.dict")
  if "$program" "${options[@]}" "$corpus" "$kept" >>"$log" 2>&1; then
    local runs
    runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n1)"
    echo "fuzz $name: ok, replayed ${#inputs[@]} kept inputs, ${runs:-?} runs in ${seconds}s" >"$summary"
    return 0
  fi
  local found=()
  for artifact in "$artifacts"/*; do
    [ -f "$artifact" ] || continue
    cp "$artifact" "$kept/"
    found+=("fuzz/regressions/$name/$(basename "$artifact")")
  done
  echo "fuzz $name: FAILED while fuzzing; input kept as ${found[*]:-(none written)}; see $log" >"$summary"
  return 1
}

# The targets are independent: fuzz them side by side.
mkdir -p "$build/logs"
pids=()
for name in "${targets[@]}"; do
  if [ ! -x "$build/fuzz_$name" ]; then
    echo "fuzz: no target '$name'" >&2
    exit 2
  fi
  run_target "$name" &
  pids+=($!)
done
status=0
for i in "${!targets[@]}"; do
  name="${targets[$i]}"
  wait "${pids[$i]}" || status=1
  cat "$build/logs/$name.summary" 2>/dev/null || echo "fuzz $name: FAILED without a summary; see $build/logs/$name.log"
  if grep -q FAILED "$build/logs/$name.summary"; then
    # The finding itself: the failed property or the sanitizer report.
    grep -m3 -E 'property failed|ERROR: |runtime error|Assertion' "$build/logs/$name.log" | sed 's/^/    /' || true
  fi
done
exit "$status"
