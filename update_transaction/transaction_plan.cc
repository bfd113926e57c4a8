#include "update_transaction/transaction_plan.h"

#include <windows.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "common/file_status.h"
#include "common/launch_error.h"
#include "common/path_text.h"
#include "common/unique_handle.h"
#include "file_handles/directory_listing.h"
#include "file_handles/entry_kind.h"
#include "file_handles/relative_open.h"
#include "update_transaction/removal_plan.h"
#include "update_transaction/transaction_files.h"

namespace {

// One destination directory of the walk, checked once, when its first
// staged file is planned: it exists, or it is to be created (and with it
// everything below).
struct planned_level {
  std::wstring relative;  // empty for the base directory
  planned_level* parent;
  bool checked;
  bool created;  // absent before the update
  // What the destination directory holds: its names, sorted as the file
  // system compares them, with their attributes. One listing per directory
  // costs far less than a query per staged file.
  std::vector<std::pair<std::wstring, DWORD>> entries;
};

bool name_less(const std::wstring& a, const std::wstring& b) {
  return ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
         CSTR_LESS_THAN;
}

// The attributes of `name` in a sorted listing, or INVALID_FILE_ATTRIBUTES.
DWORD listed_attributes(const std::vector<std::pair<std::wstring, DWORD>>& entries, const std::wstring& name) {
  auto found = std::lower_bound(entries.begin(), entries.end(), name,
                                [](const std::pair<std::wstring, DWORD>& entry, const std::wstring& key) {
                                  return name_less(entry.first, key);
                                });
  if (found == entries.end() || name_less(name, found->first)) return INVALID_FILE_ATTRIBUTES;
  return found->second;
}

// Opens a directory for listing by its path; a link to one is listed as
// that directory, as the merge reaches it.
unique_handle open_for_listing(const std::wstring& path, const char* step) {
  unique_handle directory;
  std::uint32_t code = open_path(path, FILE_LIST_DIRECTORY, link_handling::follow, &directory);
  if (code != 0) throw launch_error(step, path, std::wstring(), code);
  return directory;
}

void list_destination(planned_level& level, const std::wstring& path) {
  unique_handle directory = open_for_listing(path, "list destination directory");
  directory_listing listing;
  open_listing(listing, directory.get(), path, "list destination directory");
  for (; !listing.at_end; advance_listing(listing, "list destination directory"))
    level.entries.emplace_back(listing.entry.name, listing.entry.attributes);
  std::sort(level.entries.begin(), level.entries.end(),
            [](const std::pair<std::wstring, DWORD>& a, const std::pair<std::wstring, DWORD>& b) {
              return name_less(a.first, b.first);
            });
}

bool below_or_at(const std::wstring& path, const std::wstring& root) {
  if (path.size() < root.size()) return false;
  if (::CompareStringOrdinal(path.c_str(), static_cast<int>(root.size()), root.c_str(),
                             static_cast<int>(root.size()), TRUE) != CSTR_EQUAL)
    return false;
  return path.size() == root.size() || path[root.size()] == L'\\';
}

struct planner {
  const std::wstring& base;
  const std::vector<std::wstring>& removed;
  journal& plan;
  std::vector<bool>& displaces;

  bool removed_by_update(const std::wstring& relative) const {
    for (const std::wstring& root : removed)
      if (below_or_at(relative, root)) return true;
    return false;
  }

  void check(planned_level& level) {
    if (level.checked) return;
    level.checked = true;
    const std::wstring path = path_join(base, level.relative);
    if (level.parent != nullptr) {  // the base directory exists
      check(*level.parent);
      bool absent = level.parent->created || removed_by_update(level.relative);
      if (!absent) {
        file_status status = query_status(path, "query directory");
        if (status.exists && !status.is_directory)
          throw launch_error("create directory", path, std::wstring(), ERROR_DIRECTORY);
        absent = !status.exists;
      }
      if (absent) {
        level.created = true;
        plan.steps.push_back({journal_step_kind::create_directory, level.relative});
        displaces.push_back(false);
        return;
      }
    }
    list_destination(level, path);
  }

  void add_file(planned_level& level, const std::wstring& name, const std::wstring& relative,
                const std::wstring& staged) {
    check(level);
    DWORD attributes = INVALID_FILE_ATTRIBUTES;
    if (!level.created && !removed_by_update(relative)) attributes = listed_attributes(level.entries, name);
    // A directory at the destination cannot be replaced by a file; it is
    // refused now, before anything moves. (A link to one is replaced as the
    // link it is.)
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
      throw launch_error("move", staged, path_join(base, relative), ERROR_ACCESS_DENIED);
    plan.steps.push_back({journal_step_kind::place_file, relative});
    displaces.push_back(attributes != INVALID_FILE_ATTRIBUTES);
  }

  // Whether a listed entry counts as a directory, links followed to the end.
  static bool counts_as_directory(const listed_entry& entry, const std::wstring& path) {
    if ((entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
      return (entry.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    return query_status(path, "classify staged entry").is_directory;
  }

  // Walks the staged directory held as `directory` (FILE_LIST_DIRECTORY).
  // Each staged directory below it is opened relative to it, as itself, as
  // the moves will reach it: a file system that cannot open relative to a
  // held directory, or a staged directory that is no longer one, stops the
  // update here, before anything moves.
  void walk(HANDLE directory, const std::wstring& staged_directory, planned_level& level) {
    directory_listing listing;
    open_listing(listing, directory, staged_directory, "list staged directory");
    for (; !listing.at_end; advance_listing(listing, "list staged directory")) {
      const listed_entry& entry = listing.entry;
      if (level.parent == nullptr &&
          (::CompareStringOrdinal(entry.name.c_str(), -1, L"update", -1, TRUE) == CSTR_EQUAL ||
           is_staging_control_name(entry.name.c_str())))
        continue;
      std::wstring staged = path_join(staged_directory, entry.name);
      std::wstring relative = path_join(level.relative, entry.name);
      if (is_directory_to_enter(entry.attributes, entry.reparse_tag)) {
        if (!counts_as_directory(entry, staged)) {
          add_file(level, entry.name, relative, staged);
          continue;
        }
        unique_handle below = open_staged_directory(directory, entry, staged);
        planned_level below_level{relative, &level, false, false, {}};
        walk(below.get(), staged, below_level);
        continue;
      }
      if (counts_as_directory(entry, staged)) continue;  // a link to a directory
      add_file(level, entry.name, relative, staged);
    }
  }

  static unique_handle open_staged_directory(HANDLE parent, const listed_entry& entry, const std::wstring& path) {
    unique_handle below;
    std::uint32_t code = open_relative(parent, entry.name, FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES,
                                       link_handling::open_link_itself, &below);
    FILE_ATTRIBUTE_TAG_INFO kind{};
    if (code == 0) code = read_kind(below.get(), &kind);
    if (code == 0 && !opened_is_directory_to_enter(entry.attributes, entry.reparse_tag, kind)) code = ERROR_DIRECTORY;
    if (code != 0) throw launch_error("list staged directory", path, std::wstring(), code);
    return below;
  }
};

}  // namespace

journal plan_update(const std::wstring& base_directory, const std::wstring& generation, std::vector<bool>* displaces) {
  const std::wstring staging = path_join(base_directory, L"update");
  journal plan;
  plan.generation = generation;
  displaces->clear();
  std::vector<std::wstring> removed = read_removal_plan(base_directory, staging);
  for (const std::wstring& relative : removed) {
    if (!entry_exists(path_join(base_directory, relative), "query removed entry")) continue;
    plan.steps.push_back({journal_step_kind::remove_entry, relative});
    displaces->push_back(true);
  }
  planner walker{base_directory, removed, plan, *displaces};
  planned_level top{std::wstring(), nullptr, false, false, {}};
  // The staging directory by its path, links followed, as the moves open
  // it; then listed through a handle opened relative to that one, the
  // first of the relative opens that every move depends on.
  unique_handle staging_root = open_for_listing(staging, "list staged directory");
  unique_handle top_listing;
  std::uint32_t code = open_relative(staging_root.get(), std::wstring(), FILE_LIST_DIRECTORY | FILE_TRAVERSE,
                                     link_handling::open_link_itself, &top_listing);
  if (code != 0) throw launch_error("list staged directory", staging, std::wstring(), code);
  walker.walk(top_listing.get(), staging, top);
  return plan;
}
