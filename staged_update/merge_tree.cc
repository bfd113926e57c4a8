#include "staged_update/merge_tree.h"

#include <windows.h>

#include "common/file_status.h"
#include "common/launch_error.h"
#include "common/path_text.h"
#include "common/unique_handle.h"
#include "file_handles/directory_listing.h"
#include "file_handles/entry_kind.h"
#include "file_handles/move_by_handle.h"
#include "file_handles/relative_open.h"

namespace {

// The destination directory of one level of the walk. It is made ready (it
// exists as a directory, or as a link to one, and is held open) at most
// once, when the first staged file of that level is moved, and its parents
// before it. So each destination directory is checked once per merge,
// however many files it receives and however deep it lies. Each is opened
// or created relative to its parent's handle under the exact name the
// staged directory has, as the files are moved in under theirs: Win32 path
// handling would trim trailing dots and spaces and so land a file at
// another name.
struct destination_level {
  std::wstring path;  // for reports
  std::wstring name;  // in the parent; empty for the base directory
  destination_level* parent;
  unique_handle directory;
};

// What a destination directory is held for: the names below it are looked
// up relative to it; nothing is read or written through it.
constexpr DWORD destination_access = FILE_TRAVERSE | FILE_READ_ATTRIBUTES;

void make_ready(destination_level& level) {
  if (level.directory.valid()) return;
  if (level.parent == nullptr) {
    // The base directory exists: the staging directory was found below it.
    DWORD code = open_path(level.path, destination_access, link_handling::follow, &level.directory);
    if (code != 0) throw launch_error("open directory", level.path, std::wstring(), code);
    return;
  }
  make_ready(*level.parent);
  // A directory, or a link that resolves to one, is used as it is;
  // anything else cannot hold the staged file.
  DWORD code = open_or_create_directory(level.parent->directory.get(), level.name, destination_access, &level.directory);
  if (code != 0) throw launch_error("create directory", level.path, std::wstring(), code);
}

void move_into(HANDLE staged_directory, const listed_entry& listed, const std::wstring& staged,
               destination_level& destination) {
  make_ready(destination);
  const std::wstring path = path_join(destination.path, listed.name);
  move_staged_entry(staged_directory, listed.name, staged, move_destination{destination.directory.get(), listed.name, path});
}

bool is_update_name(const std::wstring& name) {
  // Compared as the file system compares names: ordinal, ignoring case.
  return ::CompareStringOrdinal(name.c_str(), static_cast<int>(name.size()), L"update", -1, TRUE) == CSTR_EQUAL;
}

// Whether the object that a staged entry leads to, links followed to the
// end, is a directory; an absent one is none. Only read: whatever the path
// leads to, the move that may follow goes through the entry's own handle.
bool counts_as_directory(const std::wstring& staged) {
  return query_status(staged, "classify staged entry").is_directory;
}

void merge_directory(HANDLE staged_directory, const std::wstring& staged_path, destination_level& destination,
                     bool top_level);

// A staged entry that the listing shows as a directory or a reparse point:
// what it is now is asked of the entry itself, opened relative to its
// directory without following a link. A directory that is no link is
// entered through a listing handle of that same object; a link to a
// directory is passed over; anything else is a staged file after all.
void merge_entry_of_kind(HANDLE staged_directory, const listed_entry& listed, const std::wstring& staged,
                         destination_level& destination) {
  unique_handle entry;
  DWORD code = open_relative(staged_directory, listed.name, FILE_READ_ATTRIBUTES, link_handling::open_link_itself, &entry);
  FILE_ATTRIBUTE_TAG_INFO kind{};
  if (code == 0) code = read_kind(entry.get(), &kind);
  if (code != 0) throw launch_error("classify staged entry", staged, std::wstring(), code);

  if (opened_is_directory_to_enter(listed.attributes, listed.reparse_tag, kind)) {
    unique_handle listing_handle;
    code = open_relative(entry.get(), std::wstring(), FILE_LIST_DIRECTORY, link_handling::open_link_itself,
                         &listing_handle);
    if (code != 0) throw launch_error("list staged directory", staged, std::wstring(), code);
    entry.reset();
    destination_level below{path_join(destination.path, listed.name), listed.name, &destination, unique_handle()};
    merge_directory(listing_handle.get(), staged, below, false);
    return;
  }
  entry.reset();
  if (counts_as_directory(staged)) return;  // a link to a directory
  move_into(staged_directory, listed, staged, destination);
}

// Walks one staged directory depth-first, pre-order, through its held
// handle, with its listing open while its files are moved out and its
// subdirectories walked. Each move takes away only the entry just listed
// and lands outside the staging directory, so the open listing loses only
// entries it has already returned.
void merge_directory(HANDLE staged_directory, const std::wstring& staged_path, destination_level& destination,
                     bool top_level) {
  directory_listing listing;
  for (open_listing(listing, staged_directory, staged_path, "list staged directory"); !listing.at_end;
       advance_listing(listing, "list staged directory")) {
    const listed_entry& listed = listing.entry;
    // Its destination would be inside the staging directory itself.
    if (top_level && is_update_name(listed.name)) continue;

    std::wstring staged = path_join(staged_path, listed.name);
    if ((listed.attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
      merge_entry_of_kind(staged_directory, listed, staged, destination);
      continue;
    }
    // A plain file. Should it have become anything else since it was
    // listed, the move takes that entry as itself, never what it leads to.
    move_into(staged_directory, listed, staged, destination);
  }
}

}  // namespace

void merge_tree(const std::wstring& staging_directory, const std::wstring& base_directory) {
  // The staging path is the one entry opened by its path; it may be a link
  // to a directory, whose content is then merged (links followed).
  unique_handle staging;
  DWORD code = open_path(staging_directory, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, link_handling::follow, &staging);
  if (code != 0) throw launch_error("list staged directory", staging_directory, std::wstring(), code);
  destination_level top{base_directory, std::wstring(), nullptr, unique_handle()};
  merge_directory(staging.get(), staging_directory, top, true);
}
