#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "common/unique_handle.h"

// Opening the entries of a tree through handles that no later rename or
// link can redirect. A directory's path can come to lead elsewhere between
// two calls: an emptied directory becomes a junction with nothing but
// write-attribute access, which no share mode denies. A name looked up
// relative to a held directory handle is looked up in that directory
// object, wherever it now stands and whatever its path now leads to.

enum class link_handling {
  open_link_itself,  // a link at the last component is opened as itself
  follow,            // links are followed to what they lead to
};

// Opens `name`, a single component as a directory listing returned it,
// relative to the open directory `directory` (NtCreateFile with
// RootDirectory). An empty name opens the object of `directory` itself
// again, with the access asked for. Every share mode is granted, so the
// walk stands in no one's way; SYNCHRONIZE is added. Returns 0 with the
// handle in `result`, or the system error code (the NTSTATUS converted)
// with `result` left as it was.
std::uint32_t open_relative(HANDLE directory, const std::wstring& name, DWORD access, link_handling links,
                            unique_handle* result);

// Opens the directory `name` relative to the open directory `parent`,
// links followed (a link to a directory is used as that directory), or
// creates it as exactly that name when nothing stands there. Returns 0,
// ERROR_DIRECTORY when something other than a directory (a file, a link
// leading nowhere) stands there, or another system error code.
std::uint32_t open_or_create_directory(HANDLE parent, const std::wstring& name, DWORD access, unique_handle* result);

// Opens the file `name` relative to `parent` for writing, links followed,
// creating it when nothing stands there; a directory there is refused with
// ERROR_ACCESS_DENIED, as a read-only file is.
std::uint32_t open_or_create_file(HANDLE parent, const std::wstring& name, DWORD access, unique_handle* result);

// The same for the root of a walk, which can only be opened by its path
// (CreateFileW; directories open too). An empty path is the current
// directory.
std::uint32_t open_path(const std::wstring& path, DWORD access, link_handling links, unique_handle* result);

// Reads the attributes and the reparse tag of an open entry
// (FileAttributeTagInfo). Returns 0 or the system error code.
std::uint32_t read_kind(HANDLE entry, FILE_ATTRIBUTE_TAG_INFO* kind);

#ifdef LAUNCHER_WALK_TEST_HOOK
// Test builds only: asked before every open relative to a held directory
// with the name to open (empty for the directory itself again); a non-zero
// result is taken as the system error code of a refused open, so that a
// test can stand in for a file system that cannot open relative to a
// handle.
extern std::uint32_t (*relative_open_test_hook)(const std::wstring& name);
#endif
