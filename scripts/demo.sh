#!/usr/bin/env bash
# Shows the launcher at work on a small sample installation, under Wine.
#
# Installs what is missing, builds launcher.exe and the stand-in runtime
# (a tiny program that plays the Java runtime: it prints a few lines,
# stages an update and asks for it with status 69 once, then prints again
# and ends with 0), lays out an installation in a temporary directory and
# runs the launcher there. It shows the relayed output, the restart, the
# merged files and the launcher's exact exit status.
#
# Then it packages the sample with the packaging tool (launcher-package)
# into an installation, a zip and setup.exe, installs it silently, runs
# the installed launcher and uninstalls it.
#
# BUILD_DIR picks the build directory (default: build-demo).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$root/build-demo}"
export BUILD_DIR

if [ -t 1 ]; then bold=$'\033[1m' plain=$'\033[0m'; else bold='' plain=''; fi
say() { printf '\n%s== %s%s\n' "$bold" "$*" "$plain"; }
indent() { sed -e 's/\r$//' -e 's/^/   | /'; }
show_tree() { (cd "$1" && find . -mindepth 1 ! -path './runtime/bin/*.txt' | sort | sed -e 's|^\./||' -e 's/^/   /'); }

say "Installing what is missing"
"$root/scripts/install-deps.sh"

say "Building launcher.exe and the stand-in runtime in $BUILD_DIR"
cmake -S "$root" -B "$BUILD_DIR" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" >/dev/null
cmake --build "$BUILD_DIR" -j"$(nproc)" --target launcher launcher_console brand stand_in_java show_status >/dev/null
# The build may name the launcher after the application.
name="$(sed -n 's/^LAUNCHER_OUTPUT_NAME:[A-Z]*=//p' "$BUILD_DIR/CMakeCache.txt")"
launcher_exe="$BUILD_DIR/bin/${name:-launcher}.exe"
echo "   $(basename "$launcher_exe"): $(stat -c %s "$launcher_exe") bytes"

work="$(mktemp -d /tmp/launcher-demo.XXXXXX)"
sample="$work/SampleApp"
. "$root/scripts/wine-session.sh" </dev/null >/dev/null
trap 'stop_wine; rm -rf "$work"' EXIT

# The installation: the launcher, the runtime below runtime\bin, the
# archive, the runtime options and one file of the application's own.
mkdir -p "$sample/runtime/bin" "$sample/lib"
cp "$launcher_exe" "$sample/launcher.exe"
cp "$BUILD_DIR/bin/stand_in_java.exe" "$sample/runtime/bin/java.exe"
printf 'PK\005\006 a stand-in archive\n' > "$sample/app.jar"
# Runtime options on one line, with no line break at the end.
printf -- '-Xmx256m -Dsample.channel=stable' > "$sample/flags.txt"
printf 'version 1.0\n' > "$sample/lib/version.txt"
# What the "application" does in its first and in its second run.
cat > "$sample/runtime/bin/script-1.txt" <<'EOF'
out Sample application starting.\n
out Installed: 
cat lib\version.txt
err (this line went to standard error; it arrives in order with the rest)\n
out Downloading version 2.0 into the staging directory "update"...\n
stage lib\version.txt version 2.0\n
stage lib\plugins\reports.jar a new plugin\n
out Update staged; exiting with status 69 to ask the launcher to apply it.\n
exit 69
EOF
cat > "$sample/runtime/bin/script-2.txt" <<'EOF'
out Sample application starting.\n
out Installed: 
cat lib\version.txt
out Plugin found: 
cat lib\plugins\reports.jar
out Work done; exiting with status 0.\n
exit 0
EOF

say "The sample installation in $sample"
show_tree "$sample"

say "Running: wine launcher.exe   (what follows is the application's output, relayed by the launcher)"
set +e
wine "$BUILD_DIR/bin/show_status.exe" "$(winepath -w "$sample/launcher.exe")" >"$work/out" 2>"$work/status"
set -e
indent <"$work/out"

say "What the launcher did"
runs="$(cat "$sample/runtime/bin/runs.txt")"
echo "   The runtime was started $runs times. Its command lines:"
for n in $(seq 1 "$runs"); do
  printf '   %s: ' "$n"
  # Any LF in the command (a line break in flags.txt) shows as \n.
  sed -e ':a;N;$!ba;s/\n/\\n/g' "$sample/runtime/bin/call-$n.txt"
  echo
done
if [ "$runs" -ge 2 ] && cmp -s "$sample/runtime/bin/call-1.txt" "$sample/runtime/bin/call-2.txt"; then
  echo "   (identical: the restart reuses the launch command built at start-up)"
fi
startup="$(tr '\n' ' ' <"$sample/runtime/bin/startup-1.txt")"
echo "   How the runtime was started: ${startup% cwd=*}"
echo "   (flags 0x101: standard handles given, window shown as wShowWindow says; show=0: SW_HIDE)"

say "The installation after the update"
show_tree "$sample"
printf '   lib/version.txt now holds: %s\n' "$(cat "$sample/lib/version.txt")"
[ -e "$sample/update" ] || echo '   The staging directory "update" is gone.'

say "The launcher's exit status"
sed 's/^/   /' "$work/status"

say "Branding a copy without a compiler: brand ... launcher.exe SampleApp.exe"
cmake -S "$root/tools/brand" -B "$BUILD_DIR/brand-native" -DCMAKE_BUILD_TYPE=Release -DBRAND_BUILD_TESTS=OFF >/dev/null
cmake --build "$BUILD_DIR/brand-native" -j"$(nproc)" --target brand >/dev/null
brand="$(find "$BUILD_DIR/brand-native" -type f -name brand -perm -u+x | head -n 1)"
"$brand" --product-name "Sample App" --version 2.0 --company "Example Ltd" --forward-arguments \
  "$sample/launcher.exe" "$sample/SampleApp.exe"
"$brand" --print "$sample/SampleApp.exe" | sed 's/^/   /'

printf 'out Sample App starting, asked to open a document.\\n\nexit 0\n' > "$sample/runtime/bin/script-3.txt"
say "Running: wine SampleApp.exe \"C:\\Reports\\March 2026.txt\"   (a document opened with the application)"
set +e
# Wine quotes the argument with the space, as Explorer quotes a document.
wine "$BUILD_DIR/bin/show_status.exe" "$(winepath -w "$sample/SampleApp.exe")" 'C:\Reports\March 2026.txt' \
  >"$work/out" 2>"$work/status"
set -e
indent <"$work/out"
printf '   The runtime was started with: %s\n' "$(cat "$sample/runtime/bin/call-3.txt")"
echo "   (with forward-arguments on, the document's name follows the archive path as the caller quoted it)"
sed 's/^/   /' "$work/status"

say "Shipping it: java -jar launcher-package.jar package ...   (installation, zip and setup.exe in one command)"
# The packaging tool's jar carries the launchers and both branding tools.
bin="$work/release-bin"
mkdir -p "$bin"
cp "$BUILD_DIR/bin/launcher.exe" "$BUILD_DIR/bin/launcher-console.exe" "$BUILD_DIR/bin/brand.exe" "$brand" "$bin/"
"$root/java/package/build.sh" jar "$BUILD_DIR/package" demo "$bin" >/dev/null
# A stand-in runtime again, which prints a line; a real one comes from --jdk.
app="$work/app"
mkdir -p "$app/runtime/bin/server"
cp "$BUILD_DIR/bin/stand_in_java.exe" "$app/runtime/bin/java.exe"
printf 'stand-in' >"$app/runtime/bin/server/jvm.dll"
printf 'out Sample App 2.0, installed by its setup.exe, says hello.\\n\nexit 0\n' >"$app/runtime/bin/script.txt"
printf 'PK\005\006 a stand-in archive\n' >"$app/app.jar"
echo "   java -jar launcher-package-demo.jar package --name \"Sample App\" --app-id com.example.sampleapp --version 2.0 \\"
echo "     --vendor \"Example Ltd\" --jar app.jar --runtime runtime --associate sampledoc --console --out dist"
java -jar "$BUILD_DIR/package/launcher-package-demo.jar" package --name "Sample App" --app-id com.example.sampleapp \
  --version 2.0 --vendor "Example Ltd" --jar "$app/app.jar" --runtime "$app/runtime" --associate sampledoc \
  --console --out "$work/dist" | indent
(cd "$work/dist" && find . -maxdepth 1 -mindepth 1 | sort | sed 's|^\./||' | while read -r f; do
  printf '   %-36s %s\n' "$f" "$( [ -d "$f" ] && echo folder || echo "$(stat -c %s "$f") bytes")"; done)

say "Installing it silently: wine \"Sample App-2.0-setup.exe\" /S"
set +e
wine "$work/dist/Sample App-2.0-setup.exe" /S
status=$?
set -e
echo "   setup exited with $status"
user_dir="$(find "$WINEPREFIX/drive_c/users" -mindepth 1 -maxdepth 1 ! -name Public | head -n 1)"
installed="$user_dir/AppData/Local/Programs/Sample App"
echo "   Installed in %LOCALAPPDATA%\\Programs\\Sample App:"
show_tree "$installed"
echo "   Apps & features entry:"
wine reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\com.example.sampleapp' 2>/dev/null |
  grep -E 'DisplayName|DisplayVersion|Publisher|QuietUninstallString' | indent
echo "   Running the installed console variant:"
wine "$installed/Sample App-console.exe" | indent
# uninstall.exe /S returns at once and finishes from a copy in %TEMP%; a
# job object waits for both.
x86_64-w64-mingw32-g++-posix -O2 -static -o "$work/run_in_job.exe" "$root/java/package/test/windows/run_in_job.cc"
wine "$work/run_in_job.exe" "$(winepath -w "$installed/uninstall.exe")" /S
[ -e "$installed" ] || echo "   Uninstalled again (uninstall.exe /S): the folder, its keys and its shortcut are gone."
