#include "staged_update/move_by_handle.h"

#include <cstddef>
#include <cstring>
#include <vector>

#include "common/launch_error.h"
#include "common/unique_handle.h"
#include "staged_update/delete_by_handle.h"
#include "staged_update/relative_open.h"
#include "staged_update/retry.h"

namespace {

// What a move needs of the staged entry: DELETE to rename it (as
// MoveFileExW opens it), the attributes to read and, for the delete after a
// copy on a file system without POSIX delete, to clear read-only.
constexpr DWORD move_access = DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES;

// The attributes a copy carries over; the rest belong to the file system.
constexpr DWORD copied_attributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                    FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// Copies the whole content of `source` into `target` (just opened, maybe an
// old file), then the source's attributes and times. Returns 0 or the code.
DWORD copy_content(HANDLE source, HANDLE target) {
  FILE_BASIC_INFO basic{};
  if (!::GetFileInformationByHandleEx(source, FileBasicInfo, &basic, sizeof basic)) return ::GetLastError();
  FILE_END_OF_FILE_INFO empty{};
  if (!::SetFileInformationByHandle(target, FileEndOfFileInfo, &empty, sizeof empty)) return ::GetLastError();
  std::vector<char> buffer(256 * 1024);
  for (;;) {
    DWORD read = 0;
    if (!::ReadFile(source, buffer.data(), static_cast<DWORD>(buffer.size()), &read, nullptr)) return ::GetLastError();
    if (read == 0) break;
    for (DWORD at = 0; at < read;) {
      DWORD written = 0;
      if (!::WriteFile(target, buffer.data() + at, read - at, &written, nullptr)) return ::GetLastError();
      at += written;
    }
  }
  basic.ChangeTime.QuadPart = 0;  // the file system's own
  basic.FileAttributes &= copied_attributes;
  if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  if (!::SetFileInformationByHandle(target, FileBasicInfo, &basic, sizeof basic)) return ::GetLastError();
  return 0;
}

// The move to another volume: copy, then delete the staged entry through
// its handle. A link is refused: its content is its target's, and a copy
// of that would be no link. A destination left half-written is deleted, as
// CopyFileW deletes its own.
DWORD copy_then_delete(HANDLE staged, const std::wstring& destination) {
  FILE_ATTRIBUTE_TAG_INFO kind{};
  DWORD code = read_kind(staged, &kind);
  if (code != 0) return code;
  if ((kind.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return ERROR_NOT_SAME_DEVICE;

  unique_handle source;
  code = open_relative(staged, std::wstring(), FILE_READ_DATA | FILE_READ_ATTRIBUTES, link_handling::open_link_itself,
                       &source);
  if (code != 0) return code;
  // OPEN_ALWAYS rather than CREATE_ALWAYS: the latter refuses a hidden or
  // system file unless asked for the same attributes; the content is
  // truncated by the copy. A read-only file or a directory is refused with
  // access denied, which the caller judges.
  unique_handle target(::CreateFileW(destination.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, OPEN_ALWAYS,
                                     FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!target.valid()) {
    code = ::GetLastError();
    return code;
  }
  code = copy_content(source.get(), target.get());
  if (code != 0) {
    FILE_DISPOSITION_INFO discard{};
    discard.DeleteFile = TRUE;
    ::SetFileInformationByHandle(target.get(), FileDispositionInfo, &discard, sizeof discard);  // best effort
    return code;
  }
  target.reset();
  source.reset();
  return delete_by_handle(staged).code;
}

DWORD move_once(HANDLE staged, const std::wstring& destination) {
  DWORD code = rename_by_handle(staged, destination);
  if (code == ERROR_NOT_SAME_DEVICE) code = copy_then_delete(staged, destination);
  return code;
}

// Windows refuses to replace a read-only file, and runtime images hold many
// (files unpacked from an archive keep the attribute). So the attribute is
// cleared and the move tried again; the moved file keeps its own
// attributes. When that move fails too, the old file, still there, gets
// its attribute back.
DWORD move_over_read_only(HANDLE staged, const std::wstring& destination, DWORD attributes) {
  DWORD writable = attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
  if (!::SetFileAttributesW(destination.c_str(), writable == 0 ? FILE_ATTRIBUTE_NORMAL : writable))
    return ::GetLastError();
  DWORD code = move_once(staged, destination);
  // Best effort: the failure to report is the move's.
  if (code != 0) ::SetFileAttributesW(destination.c_str(), attributes);
  return code;
}

// One attempt at the move, judged for a retry. Sharing and lock violations
// mean someone holds a file for now. Access denied means the same (a
// scanner, a process still ending) unless the destination is a directory,
// which stays one, or read-only, which is dealt with here.
attempt_result attempt_move(HANDLE staged_directory, const std::wstring& name, const std::wstring& destination) {
  unique_handle staged;
  DWORD code = open_relative(staged_directory, name, move_access, link_handling::open_link_itself, &staged);
  if (code == 0) code = move_once(staged.get(), destination);
  if (code == ERROR_ACCESS_DENIED && staged.valid()) {
    DWORD attributes = ::GetFileAttributesW(destination.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return {code, false};
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0)
      code = move_over_read_only(staged.get(), destination, attributes);
  }
  bool transient = code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION || code == ERROR_ACCESS_DENIED;
  return {code, transient};
}

}  // namespace

std::uint32_t rename_by_handle(HANDLE entry, const std::wstring& destination) {
  // FILE_RENAME_INFO ends in the name; its size is up to the name plus one
  // character, as the platform expects. With no root directory the name is
  // a path as MoveFileExW takes it: the platform makes it whole.
  const std::size_t name_bytes = destination.size() * sizeof(wchar_t);
  std::vector<std::uint64_t> storage((sizeof(FILE_RENAME_INFO) + name_bytes + sizeof(std::uint64_t) - 1) /
                                     sizeof(std::uint64_t));
  FILE_RENAME_INFO* rename = reinterpret_cast<FILE_RENAME_INFO*>(storage.data());
  rename->ReplaceIfExists = TRUE;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(name_bytes);
  std::memcpy(rename->FileName, destination.c_str(), name_bytes + sizeof(wchar_t));
  if (::SetFileInformationByHandle(entry, FileRenameInfo, rename, static_cast<DWORD>(storage.size() * sizeof(std::uint64_t))))
    return 0;
  DWORD code = ::GetLastError();
  return code;
}

void move_staged_entry(HANDLE staged_directory, const std::wstring& name, const std::wstring& staged_path,
                       const std::wstring& destination) {
  retry_result result = retry_transient([&] { return attempt_move(staged_directory, name, destination); });
  if (result.code != 0) throw launch_error("move", staged_path, destination, result.code, result.waited_ms);
}
