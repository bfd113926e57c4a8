#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

// Moving staged files out of a tree that is walked through handles: the
// staged entry is opened relative to its held directory, as itself (a link
// is moved as the link), and renamed through that handle, so that no rename
// or link set meanwhile on the staged side changes which file goes.

// Where a staged file goes: the entry `name` of the open directory
// `directory` (opened with any access; it only anchors the name, which is
// taken exactly, trailing dots and spaces included), and the whole path of
// that entry, for reports. A destination known only by its path is reached
// by opening its parent with open_path (relative_open.h, links followed) and
// naming the last component here.
struct move_destination {
  HANDLE directory;
  const std::wstring& name;
  const std::wstring& path;
};

// Moves the entry `name` of the open directory `staged_directory` to
// `destination` as MoveFileExW with MOVEFILE_REPLACE_EXISTING |
// MOVEFILE_COPY_ALLOWED moves a file: a file at the destination is replaced
// (a directory there is refused); a destination on another volume is
// reached by a copy of the content, attributes and times through the
// handles, after which the staged file is deleted through its own. A
// read-only destination, which Windows refuses to replace, has its
// attribute cleared and the move tried again, and gets it back when that
// fails too. A failure that can be momentary (the file in use) is retried
// for up to transient_retry_bound_ms. `staged_path` names the entry in
// reports. Throws launch_error("move", staged_path, destination.path, code,
// waited_ms).
void move_staged_entry(HANDLE staged_directory, const std::wstring& name, const std::wstring& staged_path,
                       const move_destination& destination);

// One rename of an open entry (DELETE access) to the entry `name` of the
// open directory `directory`, replacing a file there (FileRenameInformation
// with ReplaceIfExists). Returns 0 or the system error code:
// ERROR_NOT_SAME_DEVICE for another volume.
std::uint32_t rename_by_handle(HANDLE entry, HANDLE directory, const std::wstring& name);

// The same rename that never replaces: an entry at the destination name
// refuses it with ERROR_ALREADY_EXISTS (ReplaceIfExists cleared), as
// MoveFileExW without MOVEFILE_REPLACE_EXISTING refuses.
std::uint32_t rename_by_handle_no_replace(HANDLE entry, HANDLE directory, const std::wstring& name);
