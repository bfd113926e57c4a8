#include "update_transaction/transaction_files.h"

#include <windows.h>

#include <utility>

#include "common/function_ref.h"
#include "common/launch_error.h"
#include "common/unique_handle.h"
#include "file_handles/entry_kind.h"
#include "file_handles/held_path.h"
#include "file_handles/move_by_handle.h"
#include "file_handles/parent_cache.h"
#include "file_handles/relative_open.h"
#include "update_transaction/file_step.h"
#include "update_transaction/long_path.h"
#include "file_handles/retry.h"

const wchar_t* const journal_name = L"update.journal";
const wchar_t* const new_journal_name = L"update.journal.new";
const wchar_t* const backup_name = L"update.backup";
const wchar_t* const seal_name = L".sealed";
const wchar_t* const removal_list_name = L".remove";
const wchar_t* const probation_name = L"update.probation";
const wchar_t* const confirmed_name = L"update.confirmed";

bool is_staging_control_name(const wchar_t* name) {
  return ::CompareStringOrdinal(name, -1, seal_name, -1, TRUE) == CSTR_EQUAL ||
         ::CompareStringOrdinal(name, -1, removal_list_name, -1, TRUE) == CSTR_EQUAL;
}

std::wstring long_form_base(const std::wstring& base_directory) {
  const wchar_t* name = base_directory.empty() ? L"." : base_directory.c_str();
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = ::GetFullPathNameW(name, static_cast<DWORD>(full.size()), &full[0], nullptr);
    if (length == 0) throw launch_error("resolve base directory", base_directory, std::wstring(), ::GetLastError());
    // On success the length leaves out the NUL; when short, it counts it.
    if (length < full.size()) {
      full.resize(length);
      return long_path_form(full);
    }
    full.resize(length);
  }
}

bool is_absent_code(std::uint32_t code) { return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND; }

std::uint64_t last_write_stamp(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return 0;
  return (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
}

bool entry_exists(const std::wstring& path, const char* step) {
  // GetFileAttributesW reports a link itself, never its target.
  if (::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
  DWORD code = ::GetLastError();
  if (is_absent_code(code)) return false;
  throw launch_error(step, path, std::wstring(), code);
}

namespace {

// A moment's "in use": a scanner, an indexer or a sync client holding the
// entry, or a process still ending. (A deletion still pending on the entry
// also reports access denied, and is momentary too.)
bool is_transient_code(DWORD code) {
  return code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION || code == ERROR_ACCESS_DENIED;
}

// Runs one file step through retry_transient and throws launch_error(step,
// path, code, waited) when it fails for good; `absent_ok`: a not-found
// failure (2 or 3 only) counts as done.
void retried_step(const char* step, const std::wstring& path, bool absent_ok, function_ref<DWORD()> call) {
  retry_result result = retry_transient([&] {
    DWORD code = call();
    return attempt_result{code, is_transient_code(code)};
  });
  if (result.code == 0 || (absent_ok && is_absent_code(result.code))) return;
  throw launch_error(step, path, std::wstring(), result.code, result.waited_ms);
}

// What a held parent directory is for: names are looked up relative to it
// and renamed into it; nothing is read or written through it.
constexpr DWORD parent_access = FILE_TRAVERSE | FILE_READ_ATTRIBUTES;

// Whether `path` lies strictly below `root`, compared as the file system
// compares names.
bool strictly_below(const std::wstring& path, const std::wstring& root) {
  if (root.empty() || path.size() <= root.size() + 1 || path[root.size()] != L'\\') return false;
  return ::CompareStringOrdinal(path.c_str(), static_cast<int>(root.size()), root.c_str(),
                                static_cast<int>(root.size()), TRUE) == CSTR_EQUAL;
}

// Opens the parent directory of `path` and sets `name` to its last
// component, taken exactly. Below the walk root `root` each directory on
// the way is opened relative to the one before, as itself, and refused
// (ERROR_DIRECTORY, with `link` set to its path) unless it is still a
// directory that is no link; the root itself, like any other parent, is
// opened by its path, links followed, as the plan's walk opened it.
// Returns 0 or the code.
DWORD open_parent(const std::wstring& path, const std::wstring& root, unique_handle* parent, std::wstring* name,
                  std::wstring* link) {
  const std::size_t last = path.find_last_of(L'\\');
  if (last == std::wstring::npos) return ERROR_INVALID_NAME;  // the update's paths are all whole
  *name = path.substr(last + 1);
  if (!strictly_below(path, root)) {
    std::wstring directory = path.substr(0, last);
    // "C:" alone would be the drive's current directory, not its root.
    if (!directory.empty() && directory.back() == L':') directory += L'\\';
    return open_path(directory, parent_access, link_handling::follow, parent);
  }
  DWORD code = open_path(root, parent_access, link_handling::follow, parent);
  if (code != 0) return code;
  const std::wstring relative = last > root.size() ? path.substr(root.size() + 1, last - root.size() - 1) : std::wstring();
  std::size_t stopped_at = 0;
  code = descend_below(parent, relative, parent_access, &stopped_at);
  if (code == ERROR_DIRECTORY && link != nullptr) *link = path.substr(0, root.size() + 1 + stopped_at);
  return code;
}

// The parents that the last renames opened (file_handles/parent_cache.h).
// The launcher's one thread that updates files is the only user. Forgotten
// before any directory is renamed or removed.
parent_cache recent_parents;

// The key a parent is kept under: its path, and the walk root when it was
// reached through one.
std::wstring parent_path(const std::wstring& path) { return path.substr(0, path.find_last_of(L'\\')); }
std::wstring walk_root_of(const std::wstring& path, const std::wstring& root) {
  return strictly_below(path, root) ? root : std::wstring();
}

// open_parent through the kept parents: a kept handle of the same folder,
// reached the same way, serves again.
DWORD open_kept_parent(const std::wstring& path, const std::wstring& root, unique_handle* parent, std::wstring* name,
                       std::wstring* link) {
  unique_handle kept = take_parent(recent_parents, parent_path(path), walk_root_of(path, root));
  if (!kept.valid()) return open_parent(path, root, parent, name, link);
  *name = path.substr(path.find_last_of(L'\\') + 1);
  *parent = std::move(kept);
  return 0;
}

// One attempt at the rename. The parents come from the kept ones where the
// last renames opened them; a retry after a moment's "in use" opens every
// handle afresh and so meets the trees as they are then.
attempt_result attempt_rename(const std::wstring& from, const std::wstring& to, const std::wstring& staging,
                              std::wstring* link, bool retry) {
  unique_handle from_parent, to_parent, entry;
  std::wstring from_name, to_name;
  link->clear();
  if (retry) forget_parents(recent_parents);
  DWORD code = open_kept_parent(from, staging, &from_parent, &from_name, link);
  // DELETE is what a rename needs, as MoveFileExW opens the entry; a link
  // is opened as itself, so a link is moved as the link it is.
  if (code == 0)
    code = open_relative(from_parent.get(), from_name, DELETE | FILE_READ_ATTRIBUTES, link_handling::open_link_itself,
                         &entry);
  // Windows refuses to rename a directory while a handle inside it is open.
  if (code == 0) forget_parents_below(recent_parents, from);
  if (code == 0) code = open_kept_parent(to, staging, &to_parent, &to_name, link);
  // Never replacing: what stands at `to` was to be moved aside first, and
  // a rename never falls back to a copy that a kill could cut short.
  if (code == 0) code = rename_by_handle_no_replace(entry.get(), to_parent.get(), to_name);
  if (code == 0) {
    keep_parent(recent_parents, parent_path(from), walk_root_of(from, staging), std::move(from_parent));
    keep_parent(recent_parents, parent_path(to), walk_root_of(to, staging), std::move(to_parent));
    return attempt_result{};
  }
  return attempt_result{code, is_transient_code(code)};
}

}  // namespace

bool staged_entry_exists(const std::wstring& path, const std::wstring& staging, const char* step) {
  unique_handle parent, entry;
  std::wstring name;
  DWORD code = open_parent(path, staging, &parent, &name, nullptr);
  if (code == 0)
    code = open_relative(parent.get(), name, FILE_READ_ATTRIBUTES, link_handling::open_link_itself, &entry);
  if (code == 0) return true;
  if (is_absent_code(code)) return false;
  throw launch_error(step, path, std::wstring(), code);
}

bool rename_entry(const std::wstring& from, const std::wstring& to, bool absent_ok, const std::wstring& staging) {
  file_step();
  std::wstring link;
  bool retry = false;
  retry_result result = retry_transient([&] {
    attempt_result attempt = attempt_rename(from, to, staging, &link, retry);
    retry = true;
    return attempt;
  });
  if (result.code == 0) return true;
  if (absent_ok && (result.code == ERROR_FILE_NOT_FOUND || result.code == ERROR_PATH_NOT_FOUND)) return false;
  // The folder on the way that is no longer a plain one names the refusal.
  if (result.code == ERROR_DIRECTORY && !link.empty())
    throw launch_error("move, a folder on the way is a link or no folder", link, from, result.code, result.waited_ms);
  throw launch_error("move", from, to, result.code, result.waited_ms);
}

void release_kept_folders() { forget_parents(recent_parents); }

void create_directory(const std::wstring& path) {
  file_step();
  retried_step("create directory", path, false, [&]() -> DWORD {
    if (::CreateDirectoryW(path.c_str(), nullptr)) return 0;
    DWORD code = ::GetLastError();
    if (code != ERROR_ALREADY_EXISTS) return code;
    DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return 0;
    return ERROR_DIRECTORY;  // a file (or anything else) took the name: permanent
  });
}

void remove_empty_directory(const std::wstring& path) {
  file_step();
  // A kept handle of this directory, or of one below it, would keep it.
  forget_parents(recent_parents);
  retried_step("remove directory", path, true,
               [&]() -> DWORD { return ::RemoveDirectoryW(path.c_str()) ? 0 : ::GetLastError(); });
}

void delete_file(const std::wstring& path, const char* step) {
  file_step();
  retried_step(step, path, true, [&]() -> DWORD { return ::DeleteFileW(path.c_str()) ? 0 : ::GetLastError(); });
}

void write_flushed_file(const std::wstring& path, const std::string& bytes, const char* step) {
  file_step();
  unique_handle file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                   nullptr));
  if (!file.valid()) throw launch_error(step, path, std::wstring(), ::GetLastError());
  std::size_t at = 0;
  while (at < bytes.size()) {
    file_step();
    DWORD chunk = bytes.size() - at > (1u << 20) ? (1u << 20) : static_cast<DWORD>(bytes.size() - at);
    DWORD written = 0;
    if (!::WriteFile(file.get(), bytes.data() + at, chunk, &written, nullptr) || written == 0)
      throw launch_error(step, path, std::wstring(), ::GetLastError());
    at += written;
  }
  file_step();
  // The data must be on the disk before the rename that makes it count;
  // FlushFileBuffers is documented to write the file's data and metadata.
  if (!::FlushFileBuffers(file.get())) throw launch_error(step, path, std::wstring(), ::GetLastError());
}

bool read_whole_file(const std::wstring& path, std::string* bytes, const char* step) {
  unique_handle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) {
    DWORD code = ::GetLastError();
    if (is_absent_code(code)) return false;
    throw launch_error(step, path, std::wstring(), code);
  }
  bytes->clear();
  char chunk[65536];
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(file.get(), chunk, sizeof chunk, &got, nullptr))
      throw launch_error(step, path, std::wstring(), ::GetLastError());
    if (got == 0) return true;
    bytes->append(chunk, got);
  }
}
