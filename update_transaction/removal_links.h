#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The file-system half of the removal list's checks (the text half is
// update_transaction/removal_list.h): a listed path must not pass through a link,
// or removing it would take away something outside the installation.

// The first listed path that passes through a link: its index in the list
// and the base-relative path of the link it passes through.
struct removal_through_link {
  bool found = false;
  std::size_t index = 0;
  std::wstring link;
};

// Looks at every component of each listed path (a normal form from
// parse_removal_list) below `base_directory` but its last, one at a time:
// each is opened relative to the handle of the one above it, without
// following links, so that no name on the way is resolved twice, and is
// looked up in that directory's listing as well. A component that either
// view shows as a link (a name-surrogate reparse point: symbolic link,
// junction, ...; or a reparse point whose tag reads 0) makes the path
// refused. The last component may be a link: it is removed as a link. A
// path that stops existing on the way (a component absent, or a file) is
// fine: there is nothing below it to remove. The base directory itself may
// be reached through links.
//
// Returns the first refused path, or found == false. Throws launch_error
// ("check removal list", path, code) when a component cannot be opened or
// queried for a reason other than absence.
removal_through_link find_removal_through_link(const std::wstring& base_directory,
                                               const std::vector<std::wstring>& paths);
