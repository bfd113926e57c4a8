#!/usr/bin/env bash
# Proves what the branding tool itself promises, on the outputs of
# make_branded.sh: `brand --print` shows every value that was set; branding
# an output again with the same options gives the same bytes; the input is
# never changed; bad input fails and leaves no output.
#   tool_checks.sh WORK_DIR LAUNCHER
set -euo pipefail
work="$1"
launcher="$2"
brand="$work/brand"
checks="$work/checks"
rm -rf "$checks"
mkdir -p "$checks/again" "$checks/bad"
fail() { echo "FAILED: $*" >&2; exit 1; }
mapfile -t a_options <"$work/a.arguments"

# 1. --print shows the version fields, the file names, the icon and the
#    options of a/MyApp.exe.
"$brand" --print "$work/a/MyApp.exe" >"$checks/print.txt" || fail "brand --print"
cat "$checks/print.txt"
while IFS='=' read -r key value; do
  grep -qF -- "$value" "$checks/print.txt" || fail "--print does not show $key \"$value\""
done <"$work/a.txt"
grep -qF "MyApp.exe" "$checks/print.txt" || fail "--print does not show the original file name"
for option in forward-arguments=on failure-dialog=off expand-appdir=on; do
  grep -qE "^[[:space:]]*${option%=*}[[:space:]:=]+${option#*=}[[:space:]]*\$" "$checks/print.txt" ||
    fail "--print does not show ${option%=*} as ${option#*=}"
done
for size in 16 32 48 256; do
  grep -qE "(^|[^0-9])${size}x${size}([^0-9]|\$)" "$checks/print.txt" || fail "--print lists no icon image of $size pixels"
done

# 2. Branding the output again with the same options changes no byte,
#    under the same file name (the version resource carries it).
"$brand" "${a_options[@]}" "$work/a/MyApp.exe" "$checks/again/MyApp.exe" || fail "branding a/MyApp.exe again"
cmp "$work/a/MyApp.exe" "$checks/again/MyApp.exe" || fail "branding twice with the same options changed the bytes"
"$brand" "$work/b/Other.exe" "$checks/again/Other.exe" || fail "branding b/Other.exe with no option"
cmp "$work/b/Other.exe" "$checks/again/Other.exe" || fail "branding with no option changed the bytes"

# 3. The input stays as it was.
cp "$launcher" "$checks/input.exe"
"$brand" "${a_options[@]}" "$checks/input.exe" "$checks/MyApp.exe" || fail "branding a copy"
cmp "$launcher" "$checks/input.exe" || fail "branding changed its input"
cmp "$work/a/MyApp.exe" "$checks/MyApp.exe" || fail "branding the same input twice gave different bytes"

# 4. Bad input fails with a message and writes nothing.
printf 'not an icon' >"$checks/bad/text.ico"
printf 'MZ but no more' >"$checks/bad/short.exe"
bad_cases=(
  "not an icon|--icon $checks/bad/text.ico $launcher"
  "missing icon|--icon $checks/bad/missing.ico $launcher"
  "five version numbers|--version 1.2.3.4.5 $launcher"
  "a version number over 65535|--version 1.65536 $launcher"
  "a version that is no number|--version 1.x $launcher"
  "a truncated executable|$checks/bad/short.exe"
  "a missing input|$checks/bad/missing.exe"
)
for case in "${bad_cases[@]}"; do
  label="${case%%|*}"
  read -r -a arguments <<<"${case#*|}"
  rm -f "$checks/bad/out.exe"
  if "$brand" "${arguments[@]}" "$checks/bad/out.exe" >"$checks/bad/log" 2>&1; then
    fail "$label: brand succeeded"
  fi
  [ -s "$checks/bad/log" ] || fail "$label: brand failed without a message"
  [ ! -e "$checks/bad/out.exe" ] || fail "$label: brand left an output"
  left="$(ls -A "$checks/bad" | grep -vxE 'text\.ico|short\.exe|log' || true)"
  [ -z "$left" ] || fail "$label: brand left a file behind: $left"
  echo "refused as it should: $label: $(head -n 1 "$checks/bad/log")"
done

echo "the branding tool's checks passed"
