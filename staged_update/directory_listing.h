#pragma once

#include <windows.h>

#include <string>

#include "common/unique_handle.h"

// One open listing of a directory, in the order the file system returns
// entries, without "." and "..". The walk keeps one open per level.
struct directory_listing {
  std::wstring directory;
  unique_find find;
  WIN32_FIND_DATAW entry;
  bool at_end = false;
};

// Opens the listing and positions it at the first entry. Throws
// launch_error(step, directory, code) when the directory cannot be listed.
void open_listing(directory_listing& listing, const std::wstring& directory, const char* step);

// Moves to the next entry; at_end is set when there is none. Throws when
// the listing fails part-way.
void advance_listing(directory_listing& listing, const char* step);

// A symbolic link or a junction, as the listing reports it: the reparse tag
// is in dwReserved0 only when the reparse-point attribute is set.
bool is_link(const WIN32_FIND_DATAW& entry);
