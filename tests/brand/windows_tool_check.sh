#!/usr/bin/env bash
# Proves that brand.exe, the Windows build of the branding tool, run under
# the emulator, writes the same bytes as the native build for the same
# options: with ASCII texts (`ascii`), and with the texts of a/MyApp.exe,
# which hold characters outside every ANSI code page (`unicode`). brand.exe
# gets UTF-8 arguments through its manifest's UTF-8 code page; a system that
# ignores that setting (Windows before 10 1903) hands it ANSI text, which it
# refuses as "not valid UTF-8": the second check then exits 77 (skipped).
# Then both print the branded file: redirected, brand.exe's text is the
# native tool's UTF-8.
#   windows_tool_check.sh ascii|unicode WORK_DIR LAUNCHER BRAND_EXE [EMULATOR...]
set -euo pipefail
mode="$1"
work="$2"
launcher="$3"
brand_exe="$4"
shift 4
emulator=("$@")
fail() { echo "FAILED: $*" >&2; exit 1; }
dir="$work/windows-tool-$mode"
rm -rf "$dir"
mkdir -p "$dir/native" "$dir/windows"

if [ "$mode" = ascii ]; then
  options=(--icon "$work/icons/mixed.ico" --version 4.5.6 --product-name "Plain App" --description "Starts it"
           --company "Example Ltd" --copyright "(C) 2026 Example Ltd" --failure-dialog)
else
  mapfile -t options <"$work/a.arguments"
fi
"$work/brand" "${options[@]}" "$launcher" "$dir/native/MyApp.exe" || fail "the native brand"
start=$(date +%s%N)
if ! "${emulator[@]}" "$brand_exe" "${options[@]}" "$launcher" "$dir/windows/MyApp.exe" 2>"$dir/log"; then
  cat "$dir/log" >&2
  if [ "$mode" = unicode ] && grep -q "not valid UTF-8" "$dir/log"; then
    echo "skipped: platform lacks a UTF-8 code page for programs that ask for one in their manifest:" \
      "brand.exe got its arguments in the ANSI code page"
    exit 77
  fi
  fail "brand.exe under the emulator"
fi
end=$(date +%s%N)
echo "branding with brand.exe under the emulator took $(((end - start) / 1000000)) ms"
cmp "$dir/native/MyApp.exe" "$dir/windows/MyApp.exe" || fail "brand.exe and the native brand disagree"
echo "brand.exe and the native brand wrote the same bytes ($mode texts)"

# Redirected to a file, brand.exe's --print is the native tool's UTF-8
# text (each LF written as CR LF, as Windows' text mode writes it); on a
# console it would go through WriteConsoleW instead.
"$work/brand" --print "$dir/native/MyApp.exe" >"$dir/native.txt" || fail "the native brand --print"
"${emulator[@]}" "$brand_exe" --print "$dir/native/MyApp.exe" >"$dir/windows.txt" || fail "brand.exe --print"
tr -d '\r' <"$dir/windows.txt" | cmp - "$dir/native.txt" || fail "brand.exe --print, redirected, is not the native UTF-8 text"
echo "brand.exe --print, redirected, wrote the native UTF-8 text ($mode texts)"
