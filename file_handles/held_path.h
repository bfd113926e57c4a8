#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/unique_handle.h"

// Reaching a directory below a held one by its relative path, one component
// at a time, each opened relative to the handle of the one before it and as
// itself (FILE_OPEN_REPARSE_POINT), so that no component is looked up by a
// path that a junction set meanwhile could redirect.

// Replaces the open directory `*directory` by the directory `relative` ('\'
// between components; empty: stays as it is) below it, each component
// opened with `access`. Each must still be a directory that is no link
// (file_handles/entry_kind.h) when it is opened. Returns 0; or the system
// error code, with `*directory` as it was and `*stopped_at` set to the
// length of the prefix of `relative` that ends with the component that
// failed:
//   - ERROR_DIRECTORY when that component is a link or no directory;
//   - the open's or query's own code otherwise (2 or 3 when it is absent).
std::uint32_t descend_below(unique_handle* directory, const std::wstring& relative, DWORD access,
                            std::size_t* stopped_at);
