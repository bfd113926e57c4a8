#!/usr/bin/env bash
# Reads the verbose output of a test run (ctest -V) and lists every skip or
# note whose cause is a platform capability, by the tests' convention
# "platform lacks <capability>: <why>" (tests/support/test_support.h).
# Fails when one names a capability that is not allowed, so that on real
# Windows no test skips for a reason that holds only under Wine.
#   scripts/check-skips.sh LOG [--allow CAPABILITY]...
# Without --allow every capability fails; on Wine the list shows what Wine
# cannot show.
set -euo pipefail
if [ $# -lt 1 ] || [ ! -f "$1" ]; then
  echo "usage: $0 LOG [--allow CAPABILITY]..." >&2
  exit 2
fi
log="$1"
shift
allowed=()
# Never allowed on Windows: without a desktop the failure-box tests would
# pass there unseen (under Wine, scripts/test.sh gives them a display).
never_on_windows="a desktop that shows windows"
while [ $# -gt 0 ]; do
  case "$1" in
    --allow)
      case "$(uname -s)" in
        MINGW* | MSYS* | CYGWIN*)
          if [ "$2" = "$never_on_windows" ]; then
            echo "$0: \"$2\" cannot be allowed on Windows" >&2
            exit 2
          fi ;;
      esac
      allowed+=("$2"); shift 2 ;;
    *) echo "$0: unknown argument $1" >&2; exit 2 ;;
  esac
done

# Capability -> count, in the order first seen. ctest -V puts "N: " before
# each line of test N's output; the capability ends at the first colon.
mapfile -t capabilities < <(grep -o 'platform lacks [^:]*:' "$log" | sed 's/^platform lacks //; s/:$//' |
  awk '{ count[$0]++; if (count[$0] == 1) order[++n] = $0 } END { for (i = 1; i <= n; i++) print count[order[i]] "\t" order[i] }')

failed=0
for entry in "${capabilities[@]}"; do
  count="${entry%%$'\t'*}"
  capability="${entry#*$'\t'}"
  verdict="NOT ALLOWED"
  for allow in "${allowed[@]+"${allowed[@]}"}"; do
    [ "$capability" = "$allow" ] && verdict="allowed"
  done
  [ "$verdict" = allowed ] || failed=1
  printf '%-12s %3s x platform lacks %s\n' "$verdict" "$count" "$capability"
done
if [ ${#capabilities[@]} -eq 0 ]; then
  echo "no test skipped for a missing platform capability"
fi
if [ "$failed" -ne 0 ]; then
  echo "tests skipped for capabilities this platform should have; their messages:" >&2
  grep 'platform lacks' "$log" | sed 's/^[0-9]*: //' | sort -u >&2
fi
exit "$failed"
