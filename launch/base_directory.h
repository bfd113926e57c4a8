#pragma once

#include <cstdint>
#include <string>

// The launcher's base directory from its invocation path (wide, as the
// command line gave it): the parent of the path's weakly canonical form,
// with the root never removed. Throws launch_error when a resolution fails
// with anything but a not-found error.
std::wstring resolve_base_directory(const std::wstring& invocation_path);

// The weakly canonical form of a wide path: the final path of the whole
// path when it exists; otherwise its lexical normal form, resolved element
// by element from the root for as long as the leading part resolves. An
// element on a file system that cannot give final names keeps its lexical
// form (classify_final_path_failure).
std::wstring weakly_canonical(const std::wstring& path);

// What a failed final path query (GetFinalPathNameByHandleW, DOS volume
// form) of an opened path means for its resolution:
//   - not_found: a not-found error, as on a volume that the mount manager
//     gives no DOS name; the resolution failed with a not-found error, so
//     the weakly canonical form goes on lexically from there;
//   - unanswerable: ERROR_INVALID_FUNCTION or ERROR_NOT_SUPPORTED, a file
//     system that cannot answer; the path resolves to its lexical form;
//   - error: anything else, an unrecoverable error.
enum class final_path_failure { not_found, unanswerable, error };
final_path_failure classify_final_path_failure(std::uint32_t code);
