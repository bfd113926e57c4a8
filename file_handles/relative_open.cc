#include "file_handles/relative_open.h"

#include <winternl.h>

#include <utility>

#ifdef LAUNCHER_WALK_TEST_HOOK
std::uint32_t (*relative_open_test_hook)(const std::wstring& name) = nullptr;
#endif

namespace {

// The NtCreateFile values used here, as documented (wdm.h); spelled out so
// that no header's choice of which ones to declare matters.
constexpr ULONG object_case_insensitive = 0x40;      // OBJ_CASE_INSENSITIVE
constexpr ULONG create_disposition_open = 1;         // FILE_OPEN
constexpr ULONG create_disposition_create = 2;       // FILE_CREATE
constexpr ULONG create_disposition_open_if = 3;      // FILE_OPEN_IF
constexpr ULONG option_directory_file = 0x1;         // FILE_DIRECTORY_FILE
constexpr ULONG option_synchronous_io = 0x20;        // FILE_SYNCHRONOUS_IO_NONALERT
constexpr ULONG option_non_directory_file = 0x40;    // FILE_NON_DIRECTORY_FILE
constexpr ULONG option_open_reparse_point = 0x200000;  // FILE_OPEN_REPARSE_POINT
constexpr ULONG share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// NtCreateFile relative to `root` with every share mode; the status as a
// system error code.
std::uint32_t nt_create(HANDLE root, const std::wstring& name, DWORD access, ULONG disposition, ULONG options,
                        unique_handle* result) {
  // A UNICODE_STRING counts bytes in 16 bits; no component comes near that.
  if (name.size() > 0x7FFF) return ERROR_FILENAME_EXCED_RANGE;
#ifdef LAUNCHER_WALK_TEST_HOOK
  if (relative_open_test_hook != nullptr) {
    if (std::uint32_t refused = relative_open_test_hook(name)) return refused;
  }
#endif
  UNICODE_STRING object_name;
  object_name.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  object_name.MaximumLength = object_name.Length;
  object_name.Buffer = const_cast<wchar_t*>(name.c_str());  // only read
  OBJECT_ATTRIBUTES attributes{};
  attributes.Length = sizeof attributes;
  attributes.RootDirectory = root;
  attributes.ObjectName = &object_name;
  // Names compare as Win32 opens compare them; a case-sensitive directory
  // still compares exactly. The name is taken as it is: no trailing dot or
  // space is trimmed, as Win32 paths would.
  attributes.Attributes = object_case_insensitive;
  IO_STATUS_BLOCK io{};
  HANDLE handle = nullptr;
  NTSTATUS status = ::NtCreateFile(&handle, access | SYNCHRONIZE, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL,
                                   share_all, disposition, options | option_synchronous_io, nullptr, 0);
  if (status < 0) return ::RtlNtStatusToDosError(status);
  *result = unique_handle(handle);
  return 0;
}

}  // namespace

std::uint32_t open_relative(HANDLE directory, const std::wstring& name, DWORD access, link_handling links,
                            unique_handle* result) {
  // No FILE_DIRECTORY_FILE or FILE_NON_DIRECTORY_FILE: the caller learns
  // what the entry is now from the handle, not from what it was listed as.
  return nt_create(directory, name, access, create_disposition_open,
                   links == link_handling::open_link_itself ? option_open_reparse_point : 0, result);
}

std::uint32_t open_or_create_directory(HANDLE parent, const std::wstring& name, DWORD access, unique_handle* result) {
  // Opening first and creating second, rather than one open-if: an open-if
  // through a link whose target is absent would create the target.
  for (int attempt = 0; attempt < 2; ++attempt) {
    DWORD code = nt_create(parent, name, access, create_disposition_open, option_directory_file, result);
    if (code == ERROR_DIRECTORY || code == 0) return code;
    if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND) return code;
    code = nt_create(parent, name, access, create_disposition_create, option_directory_file | option_open_reparse_point,
                     result);
    // Something came to stand there since, or a link leads nowhere: open
    // again to tell which.
    if (code != ERROR_ALREADY_EXISTS && code != ERROR_FILE_EXISTS) return code;
  }
  return ERROR_DIRECTORY;
}

std::uint32_t open_or_create_file(HANDLE parent, const std::wstring& name, DWORD access, unique_handle* result) {
  return nt_create(parent, name, access, create_disposition_open_if, option_non_directory_file, result);
}

std::uint32_t open_path(const std::wstring& path, DWORD access, link_handling links, unique_handle* result) {
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (links == link_handling::open_link_itself ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  const wchar_t* name = path.empty() ? L"." : path.c_str();
  unique_handle handle(::CreateFileW(name, access | SYNCHRONIZE, share_all, nullptr, OPEN_EXISTING, flags, nullptr));
  if (!handle.valid()) return ::GetLastError();
  *result = std::move(handle);
  return 0;
}

std::uint32_t read_kind(HANDLE entry, FILE_ATTRIBUTE_TAG_INFO* kind) {
  if (::GetFileInformationByHandleEx(entry, FileAttributeTagInfo, kind, sizeof *kind)) return 0;
  return ::GetLastError();
}
