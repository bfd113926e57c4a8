#pragma once

#include <string>

// Moves every staged file below `staging_directory` to the same relative
// place below `base_directory` (see apply_staged_update). Directories are
// never moved: the walk enters them (but never a link), and the
// installation gains a directory only as the parent of a moved file. Only
// the staging directory is opened by its path (links followed); everything
// below is listed through its directory's handle and opened relative to
// it, and every file is moved through its own handle (move_by_handle.h),
// so that no rename or link set meanwhile redirects the walk to another
// tree. Throws launch_error at the first failing step.
void merge_tree(const std::wstring& staging_directory, const std::wstring& base_directory);
