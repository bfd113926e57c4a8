#!/usr/bin/env bash
# A second compiler over the launcher's sources: clang, for the same Windows
# target, syntax and warnings only (-Wall -Wextra -Werror). The shipped build
# stays GCC's; this catches what GCC lets through and what clang and MSVC do
# not. Every .cc of launch/, child/, common/, file_handles/, single_instance/, staged_update/, update_transaction/ and formats/ is checked,
# so new files are covered without a list to keep. Checked twice: with the
# build's definitions, and with UNICODE and _UNICODE added as the MSVC build
# defines them (so no call relies on the ANSI meaning of a generic name).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
gxx="${MINGW_GXX:-x86_64-w64-mingw32-g++-posix}"
clang="${CLANG:-clang++}"

# The C++ library and the Windows headers of the mingw-w64 toolchain, exactly
# where its GCC finds them (no version written here): its C++ directories,
# and the target's include directory.
includes=()
while IFS= read -r line; do
  directory="$(realpath -m "${line# }")"
  case "$directory" in
    */include/c++ | */include/c++/*) [ "${directory##*/}" = backward ] || includes+=(-isystem "$directory") ;;
    */x86_64-w64-mingw32/include) includes+=(-isystem "$directory") ;;
  esac
done < <("$gxx" -v -E -x c++ /dev/null 2>&1 >/dev/null | sed -n '/#include <...> search starts here/,/End of search list/p' |
  grep '^ /')
if [ ${#includes[@]} -lt 6 ]; then
  echo "clang-check: could not find the mingw-w64 C++ and Windows headers through $gxx" >&2
  exit 1
fi

flags=(--target=x86_64-w64-mingw32 -fsyntax-only -std=c++20 -Wall -Wextra -Werror -pedantic -Wgnu -nostdinc++ "${includes[@]}"
       -I "$root" -DWIN32_LEAN_AND_MEAN -DNOMINMAX -D_WIN32_WINNT=0x0601)
mapfile -t sources < <(cd "$root" && ls launch/*.cc child/*.cc common/*.cc file_handles/*.cc single_instance/*.cc staged_update/*.cc update_transaction/*.cc formats/*.cc)

check() {  # definitions...
  printf '%s\n' "${sources[@]}" |
    (cd "$root" && xargs -P "$(nproc)" -I{} "$clang" "${flags[@]}" "$@" {})
}
check
check -DUNICODE -D_UNICODE
echo "clang-check: ${#sources[@]} sources clean (x86_64-w64-mingw32, -Wall -Wextra -Werror -pedantic -Wgnu)"
