#pragma once

#include <cstdint>
#include <string>

// The narrow form of a layout path (the runtime or archive path) for the
// launch command, which the runtime reads in the ANSI code page:
//   - the path's exact form in the file code page, when it has one;
//   - otherwise the path with its deepest existing part replaced by that
//     part's short (8.3) form, when the file system gives short names and
//     the result has an exact form. The rest of the path (the runtime or
//     archive that may be missing) is appended as it is.
// Throws launch_error(step, path, ERROR_NO_UNICODE_TRANSLATION) when
// neither form is exact (short names disabled on the volume, a short name
// that is itself outside the code page, a missing directory with such a
// name), and launch_error(step, path, code) when the short name query
// fails with anything but a not-found error.
std::string narrow_layout_path(const std::wstring& path, const char* step);

// A short name query: 0 and the short form of an existing path (elements
// without a short name keep their long name), or the system error code.
using short_name_query = std::uint32_t (*)(const std::wstring& path, std::wstring& short_form);

// The system's short name query (GetShortPathNameW): the short form of an
// existing path, whatever its length. A relative path is taken from the
// current directory and its short form stays relative.
std::uint32_t short_path_name(const std::wstring& path, std::wstring& short_form);

// narrow_layout_path with the short names taken from `query` in place of
// the file system (GetShortPathNameW), so that tests can give volumes that
// have no short names.
std::string narrow_layout_path_with(const std::wstring& path, const char* step, short_name_query query);
