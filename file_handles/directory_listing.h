#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "file_handles/listing_record.h"

// One open listing of a directory through a handle the caller holds, in the
// order the file system returns entries, without "." and "..". Nothing is
// looked up by path: the listing reads the directory object that the handle
// holds, so no rename or link set meanwhile changes what it lists. The walks
// keep one open per level; a listing goes on past entries already moved or
// deleted.
//
// The listing asks for FileIdBothDirectoryInformation, which carries the
// reparse tag; a file system that does not answer that class (some network
// redirectors and user-mode file systems refuse it with 87, 50 or 1) is
// asked for FileFullDirectoryInformation, which carries it too. Every record
// is read through read_listing_record, bounded by the bytes returned.

// One listed entry: its name as the file system stores it, its attributes,
// and its reparse tag (0 unless the reparse-point attribute is set).
struct listed_entry {
  std::wstring name;
  DWORD attributes = 0;
  DWORD reparse_tag = 0;
};

struct directory_listing {
  HANDLE directory = nullptr;  // borrowed; opened with FILE_LIST_DIRECTORY
  std::wstring path;           // for reports only
  std::vector<std::uint64_t> batch;  // the last answer (8-byte aligned)
  std::size_t batch_size = 0;        // the bytes of it that the file system returned
  std::size_t next = 0;              // byte offset of the next record in it
  bool batch_has_more = false;       // whether a record follows at `next`
  listing_layout layout = listing_layout::id_both;
  bool started = false;              // whether a batch has been read
  listed_entry entry;
  bool at_end = false;
};

// Starts listing the open `directory` (its path `path` only names it in
// reports) and positions the listing at the first entry. Throws
// launch_error(step, path, code) when the directory cannot be listed, and
// launch_error("<step>: <fault>", path, ERROR_INVALID_DATA) when an answer
// holds a record that runs past the bytes returned.
void open_listing(directory_listing& listing, HANDLE directory, const std::wstring& path, const char* step);

// Moves to the next entry; at_end is set when there is none. Throws when
// the listing fails part-way.
void advance_listing(directory_listing& listing, const char* step);

#ifdef LAUNCHER_WALK_TEST_HOOK
// Test builds only (the shipped launcher has no such thing): called with the
// listing whenever it has positioned itself on an entry, before the walk
// opens that entry, so that a test can swap what stands there.
extern void (*walk_test_hook)(const directory_listing& listing);

// Test builds only: asked before each query of a directory with the
// information class's number (37 for FileIdBothDirectoryInformation, 2 for
// FileFullDirectoryInformation); a non-zero result is taken as the system
// error code of a refused query, so that a test can stand in for a file
// system that does not answer a class. Wine answers both.
extern std::uint32_t (*listing_query_test_hook)(int information_class);
#endif
