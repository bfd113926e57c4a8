#!/usr/bin/env bash
# Proves that scripts/release.sh makes a complete, reproducible release: two
# runs in two fresh build and dist directories give the same zip, byte for
# byte; the zip holds exactly the release folder's files, in name order,
# under launcher-VERSION/, and SHA256SUMS matches them; brand is a static,
# stripped x86-64 Linux program and brand.exe a Windows x64 one; the
# launcher carries VERSION and every option off; the update library's jar
# runs its publisher's command line and carries VERSION, as does its POM,
# and its sources jar holds the sources of its classes; no file names the
# directories it was built in; and a bad version fails before any build.
#   release_check.sh SOURCE_DIR WORK_DIR
set -euo pipefail
source_dir="$1"
work="$2"
version=2.5.1
name="launcher-$version"
fail() { echo "FAILED: $*" >&2; exit 1; }
for tool in zip unzip readelf java; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
rm -rf "$work"
mkdir -p "$work"

# Different depths and a space, so that no build path can cancel out.
runs=("$work/one" "$work/two/deeper dir")
for run in "${runs[@]}"; do
  mkdir -p "$run"
  start=$(date +%s)
  RELEASE_BUILD_DIR="$run/build" DIST_DIR="$run/dist" "$source_dir/scripts/release.sh" "$version" \
    >"$run/release.log" 2>&1 || { cat "$run/release.log" >&2; fail "release.sh in $run"; }
  cat "$run/release.log"
  echo "the release in $run took $(($(date +%s) - start)) s"
done

one="${runs[0]}/dist/$name.zip"
two="${runs[1]}/dist/$name.zip"
cmp "$one" "$two" || fail "two runs gave different zips: $(sha256sum "$one" "$two")"
echo "identical zips: $(sha256sum "$one" | cut -d' ' -f1)"

library="launcher-update-$version"
packager="launcher-package-$version"
expected="$(printf "$name/%s\n" README.md SHA256SUMS brand brand.exe launcher-console.exe \
  "$packager-sources.jar" "$packager.jar" "$packager.pom" "$library-sources.jar" "$library.jar" "$library.pom" launcher.exe)"
[ "$(unzip -Z1 "$one")" = "$expected" ] || fail "the zip holds, in this order: $(unzip -Z1 "$one")"
mkdir "$work/unpacked"
(cd "$work/unpacked" && unzip -q "$one")
diff -r "$work/unpacked/$name" "${runs[0]}/dist/$name" || fail "the zip and the release folder differ"
(cd "$work/unpacked/$name" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not match the files"
[ "$(wc -l <"$work/unpacked/$name/SHA256SUMS")" -eq 11 ] || fail "SHA256SUMS does not list the eleven other files"
[ -x "$work/unpacked/$name/brand" ] || fail "brand is not executable after unpacking"

folder="$work/unpacked/$name"
readelf -h "$folder/brand" | grep -q 'Machine:.*X86-64' || fail "brand is not an x86-64 program"
! readelf -l "$folder/brand" | grep -q 'Requesting program interpreter' || fail "brand is linked dynamically"
[ -z "$(readelf -d "$folder/brand" 2>/dev/null | grep NEEDED || true)" ] || fail "brand needs shared libraries"
! readelf -S "$folder/brand" | grep -qE '\.symtab|\.debug' || fail "brand is not stripped"
for exe in brand.exe launcher.exe launcher-console.exe; do
  [ "$(head -c 2 "$folder/$exe")" = MZ ] || fail "$exe is no Windows executable"
  offset=$(od -An -tu4 -j60 -N4 "$folder/$exe" | tr -d ' ')
  machine=$(od -An -tx2 -j$((offset + 4)) -N2 "$folder/$exe" | tr -d ' ')
  [ "$machine" = 8664 ] || fail "$exe is not an x64 image (machine $machine)"
done

# The released tool reads the released launcher.
"$folder/brand" --print "$folder/launcher.exe" >"$work/print.txt" || fail "the released brand cannot read launcher.exe"
for line in "binary file version: $version.0" "FileVersion: $version" "OriginalFilename: launcher.exe" \
            forward-arguments=off failure-dialog=off expand-appdir=off transactional-update=off; do
  grep -qF -- "$line" "$work/print.txt" || { cat "$work/print.txt" >&2; fail "launcher.exe does not show \"$line\""; }
done
[ "$("$folder/brand" --tool-version)" = "brand $version" ] || fail "brand --tool-version: $("$folder/brand" --tool-version)"

# The update library: the jar is its publisher's tool, and jar and POM
# carry the release's number; every class has its source.
java -jar "$folder/$library.jar" --help | grep -q '^  keygen PRIVATE_KEY PUBLIC_KEY$' ||
  fail "$library.jar does not run its command line"
unzip -p "$folder/$library.jar" META-INF/MANIFEST.MF | tr -d '\r' | grep -qx "Implementation-Version: $version" ||
  fail "$library.jar does not carry the version $version"
grep -q "<version>$version</version>" "$folder/$library.pom" || fail "$library.pom does not carry the version $version"
grep -q "<artifactId>launcher-update</artifactId>" "$folder/$library.pom" || fail "$library.pom names another artifact"
classes="$(unzip -Z1 "$folder/$library.jar" | grep '\.class$' | grep -v '\$' | sed 's/\.class$//' | LC_ALL=C sort)"
sources="$(unzip -Z1 "$folder/$library-sources.jar" | grep '\.java$' | sed 's/\.java$//' | LC_ALL=C sort)"
[ -n "$classes" ] && [ "$classes" = "$sources" ] || fail "the sources jar does not hold the sources of the jar's classes"

# The packaging tool carries exactly the released launchers and branding tools.
java -jar "$folder/$packager.jar" --help | grep -q -- '--app-id ID' || fail "$packager.jar does not run its command line"
for exe in launcher.exe launcher-console.exe brand.exe brand; do
  unzip -p "$folder/$packager.jar" "org/launcher/packaging/bin/$exe" | cmp -s - "$folder/$exe" ||
    fail "$packager.jar does not carry the release's $exe"
done
grep -q "<artifactId>launcher-package</artifactId>" "$folder/$packager.pom" || fail "$packager.pom names another artifact"

for file in "$folder"/*; do
  for path in "$work" "$source_dir"; do
    ! grep -qF -- "$path" "$file" || [ "${file##*/}" = README.md ] || fail "${file##*/} names the directory $path"
  done
done

for bad in 1.2.3.4.5 1.65536 v1 ""; do
  if RELEASE_BUILD_DIR="$work/bad/build" DIST_DIR="$work/bad/dist" "$source_dir/scripts/release.sh" "$bad" \
     >"$work/bad.log" 2>&1; then
    fail "release.sh accepted the version \"$bad\""
  fi
  [ ! -e "$work/bad/build/windows" ] || fail "release.sh started building for the version \"$bad\""
done
echo "the release is complete and reproducible"
rm -rf "${runs[@]}"
