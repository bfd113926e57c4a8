#pragma once

#include <string>

// Moves every staged file below `staging_directory` to the same relative
// place below `base_directory` (see apply_staged_update). Directories are
// never moved: the walk enters them (but never a link), and the
// installation gains a directory only as the parent of a moved file. Throws
// launch_error at the first failing step.
void merge_tree(const std::wstring& staging_directory, const std::wstring& base_directory);
