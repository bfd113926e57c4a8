#pragma once

#include <string>
#include <vector>

// The paths that the staged update below `base_directory` removes, from
// its removal list (`staging_directory`\.remove), relative to the base
// directory, '\' between names, in the list's order; empty when the list is
// absent. Throws launch_error("refuse removal list", ...) with nothing
// changed when the list is refused.
std::vector<std::wstring> read_removal_plan(const std::wstring& base_directory, const std::wstring& staging_directory);
