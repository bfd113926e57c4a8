#pragma once

#include <string>

// The launcher's base directory from its invocation path (wide, as the
// command line gave it): the parent of the path's weakly canonical form,
// with the root never removed. Throws launch_error when a resolution fails
// with anything but a not-found error.
std::wstring resolve_base_directory(const std::wstring& invocation_path);

// The weakly canonical form of a wide path: the final path of the whole
// path when it exists; otherwise its lexical normal form, resolved element
// by element from the root for as long as the leading part exists.
std::wstring weakly_canonical(const std::wstring& path);
