#!/usr/bin/env bash
# Builds a release: dist/launcher-VERSION/ and dist/launcher-VERSION.zip with
#   launcher.exe, launcher-console.exe  the launcher, cross-built for Windows
#                                       x64 (Release, default options,
#                                       file version VERSION)
#   brand.exe                           the branding tool for Windows x64
#   brand                               the branding tool for Linux x86-64,
#                                       statically linked and stripped
#   launcher-update-VERSION.jar,        the update library for the application
#   launcher-update-VERSION-sources.jar, (Java 17, JDK only), its sources and
#   launcher-update-VERSION.pom         its POM (org.launcher:launcher-update:VERSION)
#   launcher-package-VERSION.jar,       the packaging tool (Java 17, JDK only; carries the
#   launcher-package-VERSION-sources.jar, launchers and brand above), its sources and
#   launcher-package-VERSION.pom        its POM (org.launcher:launcher-package:VERSION)
#   README.md, SHA256SUMS               the guide; sha256sum lines of the rest
# Two runs from the same commit give the same zip, byte for byte: the
# executables build reproducibly, and the zip holds the files in name order
# with fixed modes, the commit's time as every time stamp, and no extra
# fields (owner, access times).
#   scripts/release.sh VERSION
# Environment: RELEASE_BUILD_DIR (default build-release/) holds the builds,
# DIST_DIR (default dist/) receives the release; SOURCE_DATE_EPOCH, when
# set, is the time stamp instead of the commit's.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
fail() { echo "release: $*" >&2; exit 1; }

[ $# -eq 1 ] || fail "usage: scripts/release.sh VERSION (1 to 4 numbers of 0-65535, e.g. 1.2.0)"
version="$1"
[[ "$version" =~ ^[0-9]{1,5}(\.[0-9]{1,5}){0,3}$ ]] || fail "\"$version\" is not 1 to 4 numbers separated by dots"
for number in ${version//./ }; do
  [ "$((10#$number))" -le 65535 ] || fail "\"$version\": each number must be at most 65535"
done
build="${RELEASE_BUILD_DIR:-$root/build-release}"
dist="${DIST_DIR:-$root/dist}"
mkdir -p "$build" "$dist"
build="$(cd "$build" && pwd)"
dist="$(cd "$dist" && pwd)"
name="launcher-$version"
started=$(date +%s)

"$root/scripts/install-deps.sh"

# Every time stamp in the zip: the commit's time, so that it names when the
# sources were made, not when they were built.
# git's own words stay visible when it refuses: a checkout owned by another
# user (a CI container running as root over the runner's workspace) is
# refused until it is marked safe.directory, which is no missing checkout.
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  if ! SOURCE_DATE_EPOCH="$(git -C "$root" log -1 --format=%ct 2>"$build/git-error.log")" ||
    [ -z "$SOURCE_DATE_EPOCH" ]; then
    cat "$build/git-error.log" >&2
    fail "git gave no commit time for $root (its message is above): set SOURCE_DATE_EPOCH, or, for a checkout" \
      "owned by another user, git config --global --add safe.directory $root"
  fi
  if [ -n "$(git -C "$root" status --porcelain --untracked-files=no)" ]; then
    echo "release: warning: the working tree has uncommitted changes; the release holds them" >&2
  fi
fi
# A zip stores times from 1980 on.
[ "$SOURCE_DATE_EPOCH" -ge 315532800 ] || SOURCE_DATE_EPOCH=315532800
export SOURCE_DATE_EPOCH

jobs="$(nproc)"
# The Windows executables. --fresh: settings left in the cache by an
# earlier configure (an icon, a name) must not reach a release.
cmake --fresh -S "$root" -B "$build/windows" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DLAUNCHER_VERSION="$version" -DLAUNCHER_BUILD_TESTS=OFF \
  -DLAUNCHER_BUILD_BENCH=OFF -DLAUNCHER_BUILD_BRAND=ON >"$build/windows-configure.log" ||
  fail "configuring the Windows build failed (see $build/windows-configure.log)"
cmake --build "$build/windows" -j"$jobs" --target launcher launcher_console brand >"$build/windows-build.log" ||
  { tail -n 40 "$build/windows-build.log" >&2; fail "the Windows build failed"; }

# The Linux tool: static (BRAND_STATIC: -static, and -s in Release), so
# that it runs on any x86-64 Linux; stripped;
# and with the source and build directories mapped away from the file
# names it holds, so that it is the same wherever it is built. The flags
# are one string that the build passes to a shell: the paths are quoted.
(
  unset CC CXX CFLAGS CXXFLAGS LDFLAGS
  cmake --fresh -S "$root/tools/brand" -B "$build/linux" -DCMAKE_BUILD_TYPE=Release -DBRAND_BUILD_TESTS=OFF \
    -DBRAND_STATIC=ON -DBRAND_VERSION="$version" -DCMAKE_CXX_COMPILER=g++ \
    "-DCMAKE_CXX_FLAGS=-ffile-prefix-map=\"$root\"=. -ffile-prefix-map=\"$build\"=build" >"$build/linux-configure.log"
) || fail "configuring the Linux build of brand failed (see $build/linux-configure.log)"
cmake --build "$build/linux" -j"$jobs" --target brand >"$build/linux-build.log" ||
  { tail -n 40 "$build/linux-build.log" >&2; fail "the Linux build of brand failed"; }
linux_brand="$(find "$build/linux" -type f -name brand -perm -u+x | head -n 1)"
[ -n "$linux_brand" ] || fail "the Linux build made no executable named brand"

# The update library, with the JDK alone; its jars date every entry
# SOURCE_DATE_EPOCH, like the zip.
"$root/java/build.sh" jar "$build/java" "$version" >"$build/java-build.log" 2>&1 ||
  { tail -n 40 "$build/java-build.log" >&2; fail "the update library's build failed"; }
library=("launcher-update-$version.jar" "launcher-update-$version-sources.jar" "launcher-update-$version.pom")

# The folder, with modes that do not depend on the umask.
folder="$dist/$name"
rm -rf "$folder" "$dist/$name.zip"
mkdir "$folder"
cp "$build/windows/bin/launcher.exe" "$build/windows/bin/launcher-console.exe" "$build/windows/bin/brand.exe" \
  "$root/README.md" "$folder/"
cp "$linux_brand" "$folder/brand"
for file in "${library[@]}"; do cp "$build/java/$file" "$folder/"; done
# The packaging tool carries the release's launchers and branding tools.
"$root/java/package/build.sh" jar "$build/java" "$version" "$folder" >>"$build/java-build.log" 2>&1 ||
  { tail -n 40 "$build/java-build.log" >&2; fail "the packaging tool's build failed"; }
packager=("launcher-package-$version.jar" "launcher-package-$version-sources.jar" "launcher-package-$version.pom")
for file in "${packager[@]}"; do cp "$build/java/$file" "$folder/"; done
chmod 0644 "$folder"/*
chmod 0755 "$folder/brand" "$folder"
files=(README.md brand brand.exe launcher-console.exe "${library[@]}" "${packager[@]}" launcher.exe)
IFS=$'\n' files=($(LC_ALL=C sort <<<"${files[*]}"))  # name order, as LC_ALL=C sorts
unset IFS
(cd "$folder" && sha256sum "${files[@]}" >SHA256SUMS && chmod 0644 SHA256SUMS)
touch -h -d "@$SOURCE_DATE_EPOCH" "$folder"/* "$folder"

# The zip: -X leaves out the extra fields (owner, access and change times),
# -D the directory entry; TZ=UTC, because a zip's time is local time.
entries=()
for file in "${files[@]}" SHA256SUMS; do entries+=("$name/$file"); done
IFS=$'\n' entries=($(LC_ALL=C sort <<<"${entries[*]}"))
unset IFS
rm -f "$dist/.$name.zip.partial"
(cd "$dist" && TZ=UTC LC_ALL=C zip -X -D -q -9 ".$name.zip.partial" "${entries[@]}")
mv "$dist/.$name.zip.partial" "$dist/$name.zip"

echo "release $version in $(($(date +%s) - started)) s:"
(cd "$folder" && ls -l --time-style=+ "${files[@]}" SHA256SUMS | awk '{ printf "  %-22s %9d bytes\n", $NF, $5 }')
echo "  $dist/$name.zip: $(stat -c %s "$dist/$name.zip") bytes, sha256 $(sha256sum "$dist/$name.zip" | cut -d' ' -f1)"
