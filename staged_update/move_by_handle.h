#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

// Moving staged files out of a tree that is walked through handles: the
// staged entry is opened relative to its held directory, as itself (a link
// is moved as the link), and renamed through that handle, so that no rename
// or link set meanwhile on the staged side changes which file goes.

// Moves the entry `name` of the open directory `staged_directory` to the
// path `destination` as MoveFileExW with MOVEFILE_REPLACE_EXISTING |
// MOVEFILE_COPY_ALLOWED moves a file: a file at the destination is replaced
// (a directory there is refused); a destination on another volume is
// reached by a copy of the content, attributes and times through the
// handle, after which the staged file is deleted through it. A read-only
// destination, which Windows refuses to replace, has its attribute cleared
// and the move tried again, and gets it back when that fails too. A
// failure that can be momentary (the file in use) is retried for up to
// transient_retry_bound_ms. `staged_path` names the entry in reports.
// Throws launch_error("move", staged_path, destination, code, waited_ms).
void move_staged_entry(HANDLE staged_directory, const std::wstring& name, const std::wstring& staged_path,
                       const std::wstring& destination);

// One rename of an open entry (DELETE access) to the path `destination`,
// replacing a file there (FileRenameInfo with ReplaceIfExists). Returns 0
// or the system error code: ERROR_NOT_SAME_DEVICE for another volume.
std::uint32_t rename_by_handle(HANDLE entry, const std::wstring& destination);
