/*
 * Wraps the Windows file calls of a staged update so that failures reach the caller as a
 * launch_error naming the step and path. Functions that change the disk call file_step() before
 * they do so; those that only query or read do not. An entry that is already gone is an ordinary
 * outcome for queries, reads and deletions, and for renames when the caller allows it. Only
 * renames go through retry_transient; elsewhere the first failure counts.
 */
#include "staged_update/transaction_files.h"

#include <windows.h>

#include "common/launch_error.h"
#include "common/unique_handle.h"
#include "staged_update/file_step.h"
#include "staged_update/retry.h"

const wchar_t* const journal_name = L"update.journal";
const wchar_t* const new_journal_name = L"update.journal.new";
const wchar_t* const backup_name = L"update.backup";
const wchar_t* const seal_name = L".sealed";
const wchar_t* const removal_list_name = L".remove";

// The comparison ignores case, as Windows file names do: ".SEALED" counts as a control name too.
bool is_staging_control_name(const wchar_t* name) {
  return ::CompareStringOrdinal(name, -1, seal_name, -1, TRUE) == CSTR_EQUAL ||
         ::CompareStringOrdinal(name, -1, removal_list_name, -1, TRUE) == CSTR_EQUAL;
}

bool entry_exists(const std::wstring& path, const char* step) {
  // GetFileAttributesW reports a link itself, never its target.
  if (::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
  DWORD code = ::GetLastError();
  if (is_not_found_error(code)) return false;
  // Access denied and the like must not pass for absence, or a caller would plan as if nothing
  // stood there.
  throw launch_error(step, path, std::wstring(), code);
}

bool rename_entry(const std::wstring& from, const std::wstring& to, bool absent_ok) {
  file_step();
  retry_result result = retry_transient([&] {
    // No flag: a rename within the volume, which never replaces what stands
    // at `to` and never falls back to a copy that a kill could cut short.
    if (::MoveFileExW(from.c_str(), to.c_str(), 0)) return attempt_result{};
    DWORD code = ::GetLastError();
    // Someone holding the entry for now: a scanner, a process still ending.
    bool transient = code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION || code == ERROR_ACCESS_DENIED;
    // An occupied `to` gives a code outside the transient set, so it is not marked as worth
    // another try.
    return attempt_result{code, transient};
  });
  if (result.code == 0) return true;
  if (absent_ok && (result.code == ERROR_FILE_NOT_FOUND || result.code == ERROR_PATH_NOT_FOUND)) return false;
  throw launch_error("move", from, to, result.code, result.waited_ms);
}

void create_directory(const std::wstring& path) {
  file_step();
  if (::CreateDirectoryW(path.c_str(), nullptr)) return;
  DWORD code = ::GetLastError();
  // A directory already there counts as success, so the step can be repeated. Anything else under
  // that name is reported as ERROR_DIRECTORY, which tells more than "already exists".
  if (code == ERROR_ALREADY_EXISTS) {
    DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return;
    code = ERROR_DIRECTORY;
  }
  throw launch_error("create directory", path, std::wstring(), code);
}

void remove_empty_directory(const std::wstring& path) {
  file_step();
  // Windows refuses to remove a directory that still has entries, so unexpected content ends in an
  // error and is not lost.
  if (::RemoveDirectoryW(path.c_str())) return;
  DWORD code = ::GetLastError();
  if (is_not_found_error(code)) return;
  throw launch_error("remove directory", path, std::wstring(), code);
}

void delete_file(const std::wstring& path, const char* step) {
  file_step();
  if (::DeleteFileW(path.c_str())) return;
  DWORD code = ::GetLastError();
  if (is_not_found_error(code)) return;
  throw launch_error(step, path, std::wstring(), code);
}

void write_flushed_file(const std::wstring& path, const std::string& bytes, const char* step) {
  file_step();
  // Share mode 0 keeps others from opening the half-written file; CREATE_ALWAYS empties one left
  // from before.
  unique_handle file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                   nullptr));
  if (!file.valid()) throw launch_error(step, path, std::wstring(), ::GetLastError());
  std::size_t at = 0;
  while (at < bytes.size()) {
    file_step();
    // At most 1 MiB per call, which also fits a DWORD: 2.5 MiB goes out as 1, 1 and 0.5 MiB. Empty
    // input skips the loop and leaves an empty, flushed file.
    DWORD chunk = bytes.size() - at > (1u << 20) ? (1u << 20) : static_cast<DWORD>(bytes.size() - at);
    DWORD written = 0;
    // Success with nothing written would otherwise repeat this loop forever.
    if (!::WriteFile(file.get(), bytes.data() + at, chunk, &written, nullptr) || written == 0)
      throw launch_error(step, path, std::wstring(), ::GetLastError());
    at += written;
  }
  file_step();
  // The data must be on the disk before the rename that makes it count.
  if (!::FlushFileBuffers(file.get())) throw launch_error(step, path, std::wstring(), ::GetLastError());
}

bool read_whole_file(const std::wstring& path, std::string* bytes, const char* step) {
  unique_handle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) {
    DWORD code = ::GetLastError();
    if (is_not_found_error(code)) return false;
    throw launch_error(step, path, std::wstring(), code);
  }
  // Cleared only once the file is open, so a false return leaves the caller's string as it was.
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
