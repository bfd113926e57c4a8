#pragma once

#include <cstdint>
#include <string>

// The launcher's base directory from the path of its executable (its module
// file name): the parent of the path's weakly canonical form, with links and
// 8.3 names resolved and the root never removed. Throws launch_error when a
// resolution fails with anything but a not-found error.
std::wstring resolve_base_directory(const std::wstring& launcher_path);

// The weakly canonical form of a wide path: the final path of the whole
// path when it exists; otherwise its lexical normal form, resolved element
// by element from the root for as long as the leading part resolves. An
// element on a file system that cannot give final names keeps its lexical
// form (classify_final_path_failure).
std::wstring weakly_canonical(const std::wstring& path);

// What a failed final path query (GetFinalPathNameByHandleW, DOS volume
// form) of a path that opened means for its resolution:
//   - unanswerable: the file system cannot give the name (whatever code its
//     driver chose: 1, 3, 5, 50, 87, 1005, ...); the path resolves to its
//     lexical form, without links resolved on that volume;
//   - error: ERROR_NOT_ENOUGH_MEMORY or ERROR_OUTOFMEMORY, an unrecoverable
//     error.
enum class final_path_failure { unanswerable, error };
final_path_failure classify_final_path_failure(std::uint32_t code);
