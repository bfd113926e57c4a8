#pragma once

#include <windows.h>

#include <string>

// Removes a path and everything below it without ever following a link: a
// link (any name-surrogate reparse point: symbolic link, junction, ...)
// anywhere, the path itself included, is deleted as a link and its target
// is untouched. Only the path itself is opened by path (as itself, links
// not followed); everything below is listed through the handle of its
// directory and opened relative to it, and every entry is deleted through
// its own handle, so that no rename or link set meanwhile can redirect the
// removal elsewhere. Whether to descend into a directory is decided from
// the entry's own handle. Read-only entries are deleted too. An entry that
// another process holds for a moment is tried again for up to
// transient_retry_bound_ms (file_handles/retry.h); one that its holder
// deletes meanwhile counts as removed. Throws launch_error at the first
// entry that cannot be deleted.
void remove_tree(const std::wstring& path);

// Removes everything below the open directory `directory` (listed through
// it; FILE_LIST_DIRECTORY access), as remove_tree does below its path; the
// directory itself stays. `path` names it in reports.
void remove_below(HANDLE directory, const std::wstring& path);
