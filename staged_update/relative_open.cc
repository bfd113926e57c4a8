#include "staged_update/relative_open.h"

#include <winternl.h>

#include <utility>

namespace {

// The NtCreateFile values used here, as documented (wdm.h); spelled out so
// that no header's choice of which ones to declare matters.
constexpr ULONG object_case_insensitive = 0x40;      // OBJ_CASE_INSENSITIVE
constexpr ULONG create_disposition_open = 1;         // FILE_OPEN
constexpr ULONG option_synchronous_io = 0x20;        // FILE_SYNCHRONOUS_IO_NONALERT
constexpr ULONG option_open_reparse_point = 0x200000;  // FILE_OPEN_REPARSE_POINT
constexpr ULONG share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

}  // namespace

std::uint32_t open_relative(HANDLE directory, const std::wstring& name, DWORD access, link_handling links,
                            unique_handle* result) {
  // A UNICODE_STRING counts bytes in 16 bits; no component comes near that.
  if (name.size() > 0x7FFF) return ERROR_FILENAME_EXCED_RANGE;
  UNICODE_STRING object_name;
  object_name.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  object_name.MaximumLength = object_name.Length;
  object_name.Buffer = const_cast<wchar_t*>(name.c_str());  // only read
  OBJECT_ATTRIBUTES attributes{};
  attributes.Length = sizeof attributes;
  attributes.RootDirectory = directory;
  attributes.ObjectName = &object_name;
  // Names compare as Win32 opens compare them; a case-sensitive directory
  // still compares exactly.
  attributes.Attributes = object_case_insensitive;
  IO_STATUS_BLOCK io{};
  HANDLE handle = nullptr;
  // No FILE_DIRECTORY_FILE or FILE_NON_DIRECTORY_FILE: the caller learns
  // what the entry is now from the handle, not from what it was listed as.
  ULONG options = option_synchronous_io | (links == link_handling::open_link_itself ? option_open_reparse_point : 0);
  NTSTATUS status = ::NtCreateFile(&handle, access | SYNCHRONIZE, &attributes, &io, nullptr, 0, share_all,
                                   create_disposition_open, options, nullptr, 0);
  if (status < 0) return ::RtlNtStatusToDosError(status);
  *result = unique_handle(handle);
  return 0;
}

std::uint32_t open_path(const std::wstring& path, DWORD access, link_handling links, unique_handle* result) {
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (links == link_handling::open_link_itself ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  unique_handle handle(::CreateFileW(path.c_str(), access | SYNCHRONIZE, share_all, nullptr, OPEN_EXISTING, flags, nullptr));
  if (!handle.valid()) {
    DWORD code = ::GetLastError();
    return code;
  }
  *result = std::move(handle);
  return 0;
}

std::uint32_t read_kind(HANDLE entry, FILE_ATTRIBUTE_TAG_INFO* kind) {
  if (::GetFileInformationByHandleEx(entry, FileAttributeTagInfo, kind, sizeof *kind)) return 0;
  DWORD code = ::GetLastError();
  return code;
}
