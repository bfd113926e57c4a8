#include "file_handles/move_by_handle.h"

#include <winternl.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "common/launch_error.h"
#include "common/unique_handle.h"
#include "file_handles/delete_by_handle.h"
#include "file_handles/relative_open.h"
#include "file_handles/retry.h"

// Exported by ntdll and documented in the driver kit; mingw-w64's winternl.h
// declares it, the Windows SDK's does not. The same declaration twice is
// one declaration.
extern "C" NTSTATUS NTAPI NtSetInformationFile(HANDLE file, PIO_STATUS_BLOCK io, PVOID information, ULONG length,
                                               FILE_INFORMATION_CLASS information_class);

namespace {

// FileRenameInformation (wdm.h); some headers' FILE_INFORMATION_CLASS does
// not name it.
constexpr FILE_INFORMATION_CLASS file_rename_information = static_cast<FILE_INFORMATION_CLASS>(10);

// The one rename of both public forms; `replace` is ReplaceIfExists.
std::uint32_t rename_through(HANDLE entry, HANDLE directory, const std::wstring& name, BOOLEAN replace) {
  // FILE_RENAME_INFO has the layout of FILE_RENAME_INFORMATION and ends in
  // the name. Straight to NtSetInformationFile: SetFileInformationByHandle
  // takes the name for a Win32 path and makes it whole, which a name
  // relative to a root directory must not be.
  const std::size_t name_bytes = name.size() * sizeof(wchar_t);
  std::vector<std::uint64_t> storage((sizeof(FILE_RENAME_INFO) + name_bytes + sizeof(std::uint64_t) - 1) /
                                     sizeof(std::uint64_t));
  FILE_RENAME_INFO* rename = reinterpret_cast<FILE_RENAME_INFO*>(storage.data());
  rename->ReplaceIfExists = replace;
  rename->RootDirectory = directory;
  rename->FileNameLength = static_cast<DWORD>(name_bytes);
  std::memcpy(rename->FileName, name.c_str(), name_bytes);
  IO_STATUS_BLOCK io{};
  NTSTATUS status = ::NtSetInformationFile(entry, &io, rename, static_cast<ULONG>(storage.size() * sizeof(std::uint64_t)),
                                           file_rename_information);
  return status < 0 ? ::RtlNtStatusToDosError(status) : 0;
}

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
DWORD copy_then_delete(HANDLE staged, const move_destination& destination) {
  FILE_ATTRIBUTE_TAG_INFO kind{};
  DWORD code = read_kind(staged, &kind);
  if (code != 0) return code;
  if ((kind.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return ERROR_NOT_SAME_DEVICE;

  unique_handle source;
  code = open_relative(staged, std::wstring(), FILE_READ_DATA | FILE_READ_ATTRIBUTES, link_handling::open_link_itself,
                       &source);
  if (code != 0) return code;
  // Opened if it exists rather than overwritten: overwriting refuses a
  // hidden or system file unless asked for the same attributes; the copy
  // truncates the content. A read-only file or a directory is refused with
  // access denied, which the caller judges.
  unique_handle target;
  code = open_or_create_file(destination.directory, destination.name, GENERIC_WRITE | DELETE, &target);
  if (code != 0) return code;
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

DWORD move_once(HANDLE staged, const move_destination& destination) {
  DWORD code = rename_by_handle(staged, destination.directory, destination.name);
  if (code == ERROR_NOT_SAME_DEVICE) code = copy_then_delete(staged, destination);
  return code;
}

// Reads the attributes of the destination entry itself (a link there is
// what a move replaces) into `attributes`, or sets them to `attributes`.
// Returns 0 or the system error code. The handle closes at once: Windows
// refuses to replace a file while it is open.
DWORD destination_attributes(const move_destination& destination, DWORD* attributes, bool set) {
  unique_handle entry;
  DWORD code = open_relative(destination.directory, destination.name,
                             FILE_READ_ATTRIBUTES | (set ? FILE_WRITE_ATTRIBUTES : 0), link_handling::open_link_itself,
                             &entry);
  if (code != 0) return code;
  FILE_BASIC_INFO basic{};  // zero times: unchanged
  if (set) {
    basic.FileAttributes = *attributes == 0 ? FILE_ATTRIBUTE_NORMAL : *attributes;
    if (!::SetFileInformationByHandle(entry.get(), FileBasicInfo, &basic, sizeof basic)) return ::GetLastError();
    return 0;
  }
  if (!::GetFileInformationByHandleEx(entry.get(), FileBasicInfo, &basic, sizeof basic)) return ::GetLastError();
  *attributes = basic.FileAttributes;
  return 0;
}

// Windows refuses to replace a read-only file, and runtime images hold many
// (files unpacked from an archive keep the attribute). So the attribute is
// cleared and the move tried again; the moved file keeps its own
// attributes. When that move fails too, the old file, still there, gets
// its attribute back.
DWORD move_over_read_only(HANDLE staged, const move_destination& destination, DWORD attributes) {
  DWORD writable = attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
  DWORD code = destination_attributes(destination, &writable, true);
  if (code != 0) return code;
  code = move_once(staged, destination);
  // Best effort: the failure to report is the move's.
  if (code != 0) destination_attributes(destination, &attributes, true);
  return code;
}

// One attempt at the move, judged for a retry. Sharing and lock violations
// mean someone holds a file for now. Access denied means the same (a
// scanner, a process still ending) unless the destination is a directory,
// which stays one, or read-only, which is dealt with here.
attempt_result attempt_move(HANDLE staged_directory, const std::wstring& name, const move_destination& destination) {
  unique_handle staged;
  DWORD code = open_relative(staged_directory, name, move_access, link_handling::open_link_itself, &staged);
  if (code == 0) code = move_once(staged.get(), destination);
  if (code == ERROR_ACCESS_DENIED && staged.valid()) {
    DWORD attributes = 0;
    if (destination_attributes(destination, &attributes, false) == 0) {
      if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return {code, false};
      if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) code = move_over_read_only(staged.get(), destination, attributes);
    }
  }
  bool transient = code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION || code == ERROR_ACCESS_DENIED;
  return {code, transient};
}

}  // namespace

std::uint32_t rename_by_handle(HANDLE entry, HANDLE directory, const std::wstring& name) {
  return rename_through(entry, directory, name, TRUE);
}

std::uint32_t rename_by_handle_no_replace(HANDLE entry, HANDLE directory, const std::wstring& name) {
  return rename_through(entry, directory, name, FALSE);
}

void move_staged_entry(HANDLE staged_directory, const std::wstring& name, const std::wstring& staged_path,
                       const move_destination& destination) {
  retry_result result = retry_transient([&] { return attempt_move(staged_directory, name, destination); });
  if (result.code != 0) throw launch_error("move", staged_path, destination.path, result.code, result.waited_ms);
}
