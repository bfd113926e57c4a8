#pragma once

#include <windows.h>

// Deleting an entry through its own handle, so that the entry deleted is
// the one opened, whatever its path leads to by then.

// A failed step of a deletion: which one, and the system error code (0 and
// no step when the deletion succeeded).
struct removal_failure {
  const char* step = nullptr;
  DWORD code = 0;
};

// Marks the entry open as `handle` for deletion; it goes when the last
// handle closes, a directory only when empty. The handle needs DELETE,
// FILE_READ_ATTRIBUTES and FILE_WRITE_ATTRIBUTES access; a link opened as
// itself is deleted as the link. Read-only entries are deleted too. The
// POSIX form unlinks the name at once, even while others hold the entry,
// so that its parent directory can go right after; where the system or
// file system refuses it (older systems, FAT, many SMB servers, some of
// which accept the form but not its flags), the classic form runs and its
// failure is the one reported.
removal_failure delete_by_handle(HANDLE handle);

// What another process can cause for a moment while an entry is deleted:
// holding it open (sharing or lock violation), an entry still
// delete-pending or an image still mapped (access denied), and on file
// systems without POSIX delete a held leftover that stays visible while
// delete-pending, so that its directory is not empty yet.
bool is_transient_removal_error(DWORD code);
