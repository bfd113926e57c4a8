#pragma once

#include <string>

// Removes a path and everything below it without ever following a link: a
// link (symbolic link or junction) anywhere, the path itself included, is
// deleted as a link and its target is untouched. Read-only entries are
// deleted too. Throws launch_error at the first entry that cannot be
// deleted.
void remove_tree(const std::wstring& path);
