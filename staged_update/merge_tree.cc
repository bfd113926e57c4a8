#include "staged_update/merge_tree.h"

#include <windows.h>

#include "common/file_status.h"
#include "common/launch_error.h"
#include "common/path_text.h"
#include "staged_update/directory_listing.h"

namespace {

// The destination directory of one level of the walk. It is made ready (it
// exists as a directory, or as a link to one) at most once, when the first
// staged file of that level is moved, and its parents before it. So each
// destination directory is checked once per merge, however many files it
// receives and however deep it lies.
struct destination_level {
  std::wstring path;
  destination_level* parent;
  bool ready;
};

void make_ready(destination_level& level) {
  if (level.ready) return;
  if (level.parent != nullptr) make_ready(*level.parent);
  if (!::CreateDirectoryW(level.path.c_str(), nullptr)) {
    DWORD code = ::GetLastError();
    if (code != ERROR_ALREADY_EXISTS) throw launch_error("create directory", level.path, std::wstring(), code);
    // Something stands there: a directory, or a link that resolves to one,
    // is used as it is; anything else cannot hold the staged file.
    if (!query_status(level.path, "query directory").is_directory)
      throw launch_error("create directory", level.path, std::wstring(), ERROR_DIRECTORY);
  }
  level.ready = true;
}

// Whether a listed entry counts as a directory, links followed to the end.
// A reparse point of any kind is decided by the object it leads to (absent
// counts as no directory); any other entry by its listed attribute.
bool counts_as_directory(const WIN32_FIND_DATAW& entry, const std::wstring& path) {
  if ((entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
    return (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  return query_status(path, "classify staged entry").is_directory;
}

// The walk enters what the listing marks as a directory, but never a link,
// whatever it points to.
bool enters(const WIN32_FIND_DATAW& entry) {
  return (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && !is_link(entry);
}

bool is_update_name(const wchar_t* name) {
  // Compared as the file system compares names: ordinal, ignoring case.
  return ::CompareStringOrdinal(name, -1, L"update", -1, TRUE) == CSTR_EQUAL;
}

void move_staged_file(const std::wstring& staged, const std::wstring& destination) {
  // COPY_ALLOWED reaches a destination on another volume by copy and delete;
  // REPLACE_EXISTING replaces a file there (a directory there is refused).
  if (!::MoveFileExW(staged.c_str(), destination.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED)) {
    DWORD code = ::GetLastError();
    throw launch_error("move", staged, destination, code);
  }
}

// Walks one staged directory depth-first, pre-order, with its listing open
// while its files are moved out and its subdirectories walked. Each move
// takes away only the entry just listed and lands outside the staging
// directory, so the open listing loses only entries it has already returned.
void merge_directory(const std::wstring& staged_directory, destination_level& destination, bool top_level) {
  directory_listing listing;
  open_listing(listing, staged_directory, "list staged directory");
  for (; !listing.at_end; advance_listing(listing, "list staged directory")) {
    const WIN32_FIND_DATAW& entry = listing.entry;
    // Its destination would be inside the staging directory itself.
    if (top_level && is_update_name(entry.cFileName)) continue;

    std::wstring staged = path_join(staged_directory, entry.cFileName);
    if (enters(entry)) {
      destination_level below{path_join(destination.path, entry.cFileName), &destination, false};
      if (!counts_as_directory(entry, staged)) {
        // A non-link reparse point listed as a directory whose object is
        // not one: a staged file after all.
        make_ready(destination);
        move_staged_file(staged, below.path);
        continue;
      }
      merge_directory(staged, below, false);
      continue;
    }
    if (counts_as_directory(entry, staged)) continue;  // a link to a directory

    make_ready(destination);
    move_staged_file(staged, path_join(destination.path, entry.cFileName));
  }
}

}  // namespace

void merge_tree(const std::wstring& staging_directory, const std::wstring& base_directory) {
  // The base directory exists: the staging directory was found below it.
  destination_level top{base_directory, nullptr, true};
  merge_directory(staging_directory, top, true);
}
