#pragma once

#include <string>

enum class update_outcome { applied, nothing_staged };

// Merges the staging directory ("update" below the base directory) into the
// installation: every staged file is moved through its own handle to the
// same relative place below the base directory, replacing what stands there,
// missing parent directories are created top-down, and then the staging
// directory is removed without following any link.
//
// Returns nothing_staged, having changed nothing, when no directory (links
// followed) stands at the staging path. Throws launch_error at the first
// failing step; files moved so far stay moved and the rest stay staged.
//
// A top-level entry of the staged tree named "update" would land inside the
// staging directory itself, which is removed at the end; such an entry is
// never entered or moved and goes with the staging directory.
update_outcome apply_staged_update(const std::wstring& base_directory);
