/*
 * Turns the staged tree into an ordered list of journal steps and moves nothing itself. Removals
 * come first, then the walk adds each staged file, preceded by the directories it needs. The walk
 * therefore judges destinations as they will be after the removals, not as they are now. Conflicts
 * found on the way throw before a plan is returned.
 */
#include "staged_update/transaction_plan.h"

#include <windows.h>

#include <vector>

#include "common/file_status.h"
#include "common/launch_error.h"
#include "common/path_text.h"
#include "staged_update/directory_listing.h"
#include "staged_update/removal_plan.h"
#include "staged_update/transaction_files.h"

namespace {

// One destination directory of the walk, checked once, when its first
// staged file is planned: it exists, or it is to be created (and with it
// everything below).
struct planned_level {
  std::wstring relative;  // empty for the base directory
  // Points into the caller's stack frame during the walk; null marks the base directory.
  planned_level* parent;
  bool checked;
  // Also set for a directory that exists now but that a removal step takes away first.
  bool created;  // absent before the update
};

bool below_or_at(const std::wstring& path, const std::wstring& root) {
  if (path.size() < root.size()) return false;
  if (::CompareStringOrdinal(path.c_str(), static_cast<int>(root.size()), root.c_str(),
                             static_cast<int>(root.size()), TRUE) != CSTR_EQUAL)
    return false;
  // The next character must be a separator: with root "lib", "LIB\x.dll" matches but "library"
  // does not.
  return path.size() == root.size() || path[root.size()] == L'\\';
}

struct planner {
  const std::wstring& base;
  const std::vector<std::wstring>& removed;
  journal& plan;

  bool removed_by_update(const std::wstring& relative) const {
    for (const std::wstring& root : removed)
      if (below_or_at(relative, root)) return true;
    return false;
  }

  void check(planned_level& level) {
    if (level.checked) return;
    level.checked = true;
    if (level.parent == nullptr) return;  // the base directory exists
    // Parents go first, so their create steps precede the child's. With no "a" on disk, staged
    // "a\b\c.txt" gives create "a", create "a\b", place "a\b\c.txt".
    check(*level.parent);
    // Below a created or removed directory nothing can remain, so the disk is not asked; its
    // present answer would mislead.
    if (!level.parent->created && !removed_by_update(level.relative)) {
      std::wstring path = path_join(base, level.relative);
      file_status status = query_status(path, "query directory");
      if (status.exists && !status.is_directory)
        throw launch_error("create directory", path, std::wstring(), ERROR_DIRECTORY);
      if (status.exists) return;
    }
    level.created = true;
    plan.steps.push_back({journal_step_kind::create_directory, level.relative});
  }

  void add_file(planned_level& level, const std::wstring& relative, const std::wstring& staged) {
    check(level);
    if (!level.created && !removed_by_update(relative)) {
      // A directory at the destination cannot be replaced by a file; it is
      // refused now, before anything moves.
      std::wstring destination = path_join(base, relative);
      DWORD attributes = ::GetFileAttributesW(destination.c_str());
      // A link to a directory is let through here, since the attributes describe the link itself.
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
          (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
        throw launch_error("move", staged, destination, ERROR_ACCESS_DENIED);
    }
    plan.steps.push_back({journal_step_kind::place_file, relative});
  }

  // Whether a listed entry counts as a directory, links followed to the end.
  static bool counts_as_directory(const WIN32_FIND_DATAW& entry, const std::wstring& path) {
    // For an ordinary entry the listing already has the answer; only links need a further query.
    if ((entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
      return (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    return query_status(path, "classify staged entry").is_directory;
  }

  void walk(const std::wstring& staged_directory, planned_level& level) {
    directory_listing listing;
    open_listing(listing, staged_directory, "list staged directory");
    for (; !listing.at_end; advance_listing(listing, "list staged directory")) {
      const WIN32_FIND_DATAW& entry = listing.entry;
      // These names are special only at the top of the staging directory; deeper down they are
      // staged like other entries.
      if (level.parent == nullptr &&
          (::CompareStringOrdinal(entry.cFileName, -1, L"update", -1, TRUE) == CSTR_EQUAL ||
           is_staging_control_name(entry.cFileName)))
        continue;
      std::wstring staged = path_join(staged_directory, entry.cFileName);
      std::wstring relative = path_join(level.relative, entry.cFileName);
      if (is_directory_to_enter(entry)) {
        if (!counts_as_directory(entry, staged)) {
          add_file(level, relative, staged);
          continue;
        }
        // Starts unchecked, and only add_file() checks it, so a staged directory with no files
        // below it yields no step. The recursion ends before `below` goes out of scope, which
        // keeps the parent pointers valid.
        planned_level below{relative, &level, false, false};
        walk(staged, below);
        continue;
      }
      // Such a link is neither entered nor placed.
      if (counts_as_directory(entry, staged)) continue;  // a link to a directory
      add_file(level, relative, staged);
    }
  }
};

}  // namespace

journal plan_update(const std::wstring& base_directory, const std::wstring& generation) {
  const std::wstring staging = path_join(base_directory, L"update");
  journal plan;
  plan.generation = generation;
  std::vector<std::wstring> removed = read_removal_plan(base_directory, staging);
  // An absent entry gets no step but stays in `removed`, where the walk still treats it as gone. A
  // path both removed and staged gets a removal step, then a place step.
  for (const std::wstring& relative : removed)
    if (entry_exists(path_join(base_directory, relative), "query removed entry"))
      plan.steps.push_back({journal_step_kind::remove_entry, relative});
  planner walker{base_directory, removed, plan};
  // With no parent, check() returns early for this level, so the base directory never gets a
  // create step.
  planned_level top{std::wstring(), nullptr, false, false};
  walker.walk(staging, top);
  return plan;
}
