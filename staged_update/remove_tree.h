#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "common/unique_handle.h"

// Removes a path and everything below it without ever following a link: a
// link (any name-surrogate reparse point: symbolic link, junction, ...)
// anywhere, the path itself included, is deleted as a link and its target
// is untouched. Whether to descend into a directory is decided from the
// entry itself, opened without following links, which stays pinned (see
// pin_entry) while it is emptied. Read-only entries are deleted too. An
// entry that another process holds for a moment is tried again for up to
// transient_retry_bound_ms (staged_update/retry.h); one that its holder
// deletes meanwhile counts as removed. Throws launch_error at
// the first entry that cannot be deleted.
void remove_tree(const std::wstring& path);

// Opens the entry at `path` itself (links not followed) and reads its
// attributes and reparse tag into `kind`. While `pin` stays open, no other
// open can get delete access to the entry, so it cannot be renamed, deleted
// or replaced; listing it and deleting what is below it still work.
// Returns 0, or the system error code with `pin` left as it was.
std::uint32_t pin_entry(const std::wstring& path, unique_handle* pin, FILE_ATTRIBUTE_TAG_INFO* kind);
