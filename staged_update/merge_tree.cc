#include "staged_update/merge_tree.h"

#include <windows.h>

#include "common/file_status.h"
#include "common/launch_error.h"
#include "common/path_text.h"
#include "staged_update/directory_listing.h"
#include "staged_update/retry.h"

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

bool is_update_name(const wchar_t* name) {
  // Compared as the file system compares names: ordinal, ignoring case.
  return ::CompareStringOrdinal(name, -1, L"update", -1, TRUE) == CSTR_EQUAL;
}

// One move; the system error code, 0 when it succeeded.
DWORD move_once(const std::wstring& staged, const std::wstring& destination) {
  // COPY_ALLOWED reaches a destination on another volume by copy and delete;
  // REPLACE_EXISTING replaces a file there (a directory there is refused).
  if (::MoveFileExW(staged.c_str(), destination.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED)) return 0;
  return ::GetLastError();
}

// Windows refuses to replace a read-only file, and runtime images hold many
// (files unpacked from an archive keep the attribute). So the attribute is
// cleared and the move tried again; the moved file keeps its own
// attributes. When that move fails too, the old file, still there, gets
// its attribute back.
DWORD move_over_read_only(const std::wstring& staged, const std::wstring& destination, DWORD attributes) {
  DWORD writable = attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
  if (!::SetFileAttributesW(destination.c_str(), writable == 0 ? FILE_ATTRIBUTE_NORMAL : writable))
    return ::GetLastError();
  DWORD code = move_once(staged, destination);
  // Best effort: the failure to report is the move's.
  if (code != 0) ::SetFileAttributesW(destination.c_str(), attributes);
  return code;
}

// One attempt at the move, judged for a retry. Sharing and lock violations
// mean someone holds the file for now. Access denied means the same
// (a scanner, a process still ending) unless the destination is a
// directory, which stays one, or read-only, which is dealt with here.
attempt_result attempt_move(const std::wstring& staged, const std::wstring& destination) {
  DWORD code = move_once(staged, destination);
  if (code == ERROR_ACCESS_DENIED) {
    DWORD attributes = ::GetFileAttributesW(destination.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return {code, false};
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0)
      code = move_over_read_only(staged, destination, attributes);
  }
  bool transient = code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION || code == ERROR_ACCESS_DENIED;
  return {code, transient};
}

void move_staged_file(const std::wstring& staged, const std::wstring& destination) {
  retry_result result = retry_transient([&] { return attempt_move(staged, destination); });
  if (result.code != 0) throw launch_error("move", staged, destination, result.code, result.waited_ms);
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
    // The walk enters what the listing marks as a directory, but never a
    // link, whatever it points to.
    if (is_directory_to_enter(entry)) {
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
