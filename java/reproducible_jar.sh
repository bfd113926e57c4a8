# Sourced by java/build.sh and java/package/build.sh: reproducible jars.
# Sets `epoch`, the time stamp of every entry: SOURCE_DATE_EPOCH, else the
# last commit's time of the folder $1, and never before what a jar can store
# (1980 on, in two-second steps).
epoch="${SOURCE_DATE_EPOCH:-$(git -C "$1" log -1 --format=%ct 2>/dev/null || echo 315532800)}"
[ "$epoch" -ge 315532802 ] || epoch=315532802

# A jar of the files below $2, in name order, every entry dated $epoch;
# further arguments go to `jar --create` (a manifest, say).
make_jar() {
  local jar="$1" dir="$2"; shift 2
  local args=()
  while IFS= read -r file; do args+=(-C "$dir" "$file"); done < <(cd "$dir" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
  rm -f "$jar"
  jar --create --file "$jar" --date "$(date -u -d "@$epoch" +%Y-%m-%dT%H:%M:%SZ)" "$@" "${args[@]}"
}
