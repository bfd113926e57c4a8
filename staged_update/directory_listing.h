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

// Whether an entry with these attributes and this reparse tag is a link: a
// reparse point whose tag is a name surrogate (IsReparseTagNameSurrogate),
// that is one that stands for another name: symbolic links, junctions, and
// others such as WSL's links. Other reparse points (cloud-file placeholders,
// deduplicated files) hold their own data and are no links. The tag counts
// only when the reparse-point attribute is set.
bool is_link(DWORD attributes, DWORD reparse_tag);

// Whether such an entry is a directory to enter: a directory that is no
// link, whatever a link points to.
bool is_directory_to_enter(DWORD attributes, DWORD reparse_tag);

// The same, as the listing reports an entry: the reparse tag is in
// dwReserved0 when the reparse-point attribute is set.
bool is_directory_to_enter(const WIN32_FIND_DATAW& entry);
