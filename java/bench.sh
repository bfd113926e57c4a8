#!/usr/bin/env bash
# Times the update library against bare JDK code (see bench/.../Bench.java)
# and prints the ratios.
#   java/bench.sh [--smoke] [--rounds N] [WORK_DIR]
# Full: 10,000 unchanged files of 20 KiB (200 MiB) and a 256 MiB download,
# 5 rounds. --smoke: 200 files, 8 MiB, 1 round; it only shows that the
# benchmark still works, its ratios mean little.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
files=10000 file_bytes=20971 download=$((256 << 20)) rounds=5
work=""
while [ $# -gt 0 ]; do
  case "$1" in
    --smoke) files=200 download=$((8 << 20)) rounds=1 ;;
    --rounds) rounds="$2"; shift ;;
    *) work="$1" ;;
  esac
  shift
done
work="${work:-$(mktemp -d)}"
mkdir -p "$work"
classes="$work/classes"
rm -rf "$classes" && mkdir -p "$classes"
javac --release 17 -Xlint:all -Werror -encoding UTF-8 -d "$classes" \
  $(find "$here/src" "$here/bench" -name '*.java' | LC_ALL=C sort)
java -cp "$classes" org.launcher.update.Bench "$work/run" "$files" "$file_bytes" "$download" "$rounds"
rm -rf "$classes"
