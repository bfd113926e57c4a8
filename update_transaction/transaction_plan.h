#pragma once

#include <string>
#include <vector>

#include "update_transaction/journal_format.h"

// Reads the staging directory below `base_directory` and the installation,
// and returns the whole plan of the update, changing nothing:
//   - first every entry of the removal list (update\.remove) that exists,
//     in the list's order;
//   - then the staged files in walk order (the walk of the classic merge:
//     depth-first, never into a link; a top-level "update", ".sealed" and
//     ".remove" are never merged), each preceded by the destination
//     directories it needs that are absent before the update, top-down.
// `generation` names the update's folder in update.backup. `displaces`
// receives, for each step, whether something stood at a staged file's
// destination when the plan was made (what the first run moves aside; a
// recovery asks the trees instead).
//
// Throws launch_error, with nothing changed, when the update cannot be
// applied whole: the removal list is refused, a staged file's destination
// is a directory, or a destination's parent is something else than a
// directory.
journal plan_update(const std::wstring& base_directory, const std::wstring& generation, std::vector<bool>* displaces);
