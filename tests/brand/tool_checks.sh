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

# 5. One resource tree, which every reader agrees on: the output has the
#    input's sections (no second .rsrc), and binutils' resource reader
#    (windres -i, which reads the section named .rsrc), its header dump
#    (objdump -p) and LLVM's (llvm-readobj) see the branded values, never
#    the input's.
objdump="${OBJDUMP:-x86_64-w64-mingw32-objdump}"
windres="${WINDRES:-x86_64-w64-mingw32-windres}"
readobj="$(command -v llvm-readobj || command -v llvm-readobj-14 || true)"
sections() { "$objdump" -h "$1" | awk '$1 ~ /^[0-9]+$/ { print $2 }' | tr '\n' ' '; }
[ "$(sections "$launcher")" = "$(sections "$work/a/MyApp.exe")" ] ||
  fail "the sections changed: $(sections "$launcher") -> $(sections "$work/a/MyApp.exe")"
[ "$(sections "$work/a/MyApp.exe" | grep -o '\.rsrc' | wc -l)" = 1 ] || fail "more than one .rsrc section"
"$windres" -i "$work/a/MyApp.exe" -O rc >"$checks/a.rc" 2>"$checks/windres.log" || fail "windres -i a/MyApp.exe: $(cat "$checks/windres.log")"
grep -q 'FILEVERSION 2, 3, 1, 7' "$checks/a.rc" || fail "windres -i shows another file version: $(grep FILEVERSION "$checks/a.rc")"
"$windres" -i "$work/c/Doc.exe" -O rc >"$checks/c.rc" 2>"$checks/windres.log" || fail "windres -i c/Doc.exe: $(cat "$checks/windres.log")"
for expected in 'PRODUCTVERSION 3, 2, 1, 0' 'FILEFLAGS 0x2a' 'VALUE "ProductVersion", "3.2.1-beta 2"' \
                'VALUE "PrivateBuild", "jo@build-7"' 'VALUE "SpecialBuild", "fair edition"' 'BLOCK "040704B0"' \
                'VALUE "Translation", 0x407, 1200'; do
  grep -qiF "$expected" "$checks/c.rc" || fail "windres -i c/Doc.exe does not show $expected"
done
"$objdump" -p "$work/a/MyApp.exe" >"$checks/a.headers" || fail "objdump -p a/MyApp.exe"
rva="$(awk '/Resource Directory \[\.rsrc\]/ { print $3 }' "$checks/a.headers")"
vma="$("$objdump" -h "$work/a/MyApp.exe" | awk '$2 == ".rsrc" { print $4 }')"
[ -n "$rva" ] && [ "$((16#$rva + 0x140000000))" = "$((16#$vma))" ] ||
  fail "objdump -p: the resource directory ($rva) is not the .rsrc section ($vma)"
grep -q 'Base Relocation Directory \[\.reloc\]' "$checks/a.headers" ||
  fail "objdump -p: the base relocations are not in .reloc"
if [ -n "$readobj" ]; then
  "$readobj" --coff-resources "$work/c/Doc.exe" >"$checks/c.readobj" || fail "llvm-readobj c/Doc.exe"
  [ "$(grep -c 'Type: VERSIONINFO (ID 16)' "$checks/c.readobj")" = 1 ] || fail "llvm-readobj: not one version resource"
  # The names under GROUP_ICON (4 spaces in): the application's and the documents'.
  groups="$(awk '/^  Type:/ { inside = /GROUP_ICON/ } inside && /^    Name:/ { print $2, $3 }' "$checks/c.readobj" | tr '\n' ' ')"
  [ "$groups" = "(ID 1) (ID 2) " ] || fail "llvm-readobj: the icon groups are $groups"
  # The version data as dumped, its text column joined: the German table's
  # key and the free-text product version, in UTF-16.
  text="$(awk '/^  Type:/ { inside = /VERSIONINFO/ } inside && /\|.*\|$/ { sub(/^[^|]*\|/, ""); sub(/\|$/, ""); printf "%s", $0 }' \
    "$checks/c.readobj")"
  for expected in '0.4.0.7.0.4.B.0' '3...2...1.-.b.e.t.a. .2'; do
    grep -q -- "$expected" <<<"$text" || fail "llvm-readobj: the version data lacks $expected"
  done
else
  echo "llvm-readobj not found: its view is not checked (scripts/install-deps.sh installs llvm-14)"
fi

echo "the branding tool's checks passed"
