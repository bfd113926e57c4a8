#!/usr/bin/env bash
# Makes the branded launchers that the Brand.* checks read: builds the
# branding tool natively for this host, writes the test icons, and brands
#   a/MyApp.exe          the built launcher with every field, the mixed
#                        icon (BMP and PNG images) and two options on;
#   b/Other.exe          a/MyApp.exe again, under another name, with another
#                        icon of fewer images, a new file version (which
#                        the product version follows) and the options
#                        changed, every other field left to the input;
#   a/MyApp-console.exe  the console variant, as a;
#   c/Doc.exe            a/MyApp.exe again with a document icon, the fields
#                        beyond the build's (comments, trademarks, build
#                        texts and flags, a free-text product version, the
#                        German language) and transactional-update on.
# beside the expected version values (a.txt, b.txt, read by
# version_info_check) and the options given for a (a.arguments). Prints how
# long each branding took.
#   make_branded.sh SOURCE_DIR WORK_DIR LAUNCHER CONSOLE_LAUNCHER BRANDED_CHECK [EMULATOR...]
set -euo pipefail
source_dir="$1"
work="$2"
launcher="$3"
console="$4"
branded_check="$5"
shift 5
emulator=("$@")  # empty on a Windows host

rm -rf "$work"
mkdir -p "$work/a" "$work/b" "$work/c" "$work/icons"
fail() { echo "FAILED: $*" >&2; exit 1; }

# The tool, built for this host as a user builds it from the sources.
cmake -S "$source_dir/tools/brand" -B "$work/tool" -DCMAKE_BUILD_TYPE=Release -DBRAND_BUILD_TESTS=OFF >"$work/tool.log" 2>&1 ||
  { cat "$work/tool.log" >&2; fail "configuring the branding tool"; }
cmake --build "$work/tool" -j"$(nproc)" >>"$work/tool.log" 2>&1 ||
  { cat "$work/tool.log" >&2; fail "building the branding tool"; }
brand="$(find "$work/tool" -type f -name brand -perm -u+x | head -n 1)"
[ -n "$brand" ] || fail "the branding tool's build made no executable named brand"
ln -s "$brand" "$work/brand"

"${emulator[@]}" "$branded_check" write-icons "$work/icons" || fail "writing the test icons"

# Runs the tool and prints the milliseconds it took.
timed_brand() {
  local label="$1"
  shift
  local start end
  start=$(date +%s%N)
  "$work/brand" "$@" || fail "brand $*"
  end=$(date +%s%N)
  echo "branding $label took $(((end - start) / 1000000)) ms"
}

# Texts with quotes, a backslash, an ampersand and characters outside
# Latin-1, as a real product name and notice may have.
product='My "Quoted" Äpp'
description='Starts My Äpp'
company='Back\slash & Co €'
copyright='© 2026 日本 Ltd'
a_options=(--icon "$work/icons/mixed.ico" --version 2.3.1.7 --product-version 2.3.0.0 --product-name "$product"
           --description "$description" --company "$company" --copyright "$copyright"
           --forward-arguments --no-failure-dialog --expand-appdir)
timed_brand "the launcher" "${a_options[@]}" "$launcher" "$work/a/MyApp.exe"
timed_brand "the console variant" "${a_options[@]}" "$console" "$work/a/MyApp-console.exe"
timed_brand "a branded launcher again" --icon "$work/icons/other.ico" --version 3.0.1.0 \
  --no-forward-arguments --failure-dialog --no-expand-appdir "$work/a/MyApp.exe" "$work/b/Other.exe"
printf '%s\n' "${a_options[@]}" >"$work/a.arguments"
timed_brand "with the further fields" --document-icon "$work/icons/other.ico" --comments 'Built by CI ✓' \
  --trademarks 'Äpp™ is a mark' --product-version '3.2.1-beta 2' --language 0x0407 --prerelease \
  --private-build 'jo@build-7' --special-build 'fair edition' --transactional-update \
  "$work/a/MyApp.exe" "$work/c/Doc.exe"

cat >"$work/a.txt" <<EOF
file-version=2.3.1.7
product-version=2.3.0.0
product-name=$product
file-description=$description
company-name=$company
copyright=$copyright
EOF
# The product version follows a new file version unless it is given too.
sed -e 's/^file-version=.*/file-version=3.0.1.0/' -e 's/^product-version=.*/product-version=3.0.1.0/' \
  "$work/a.txt" >"$work/b.txt"
ls -l "$work/a" "$work/b" "$work/c"
