#include "staged_update/removal_links.h"

#include <windows.h>
#include <winternl.h>

#include <cstdint>

#include "common/launch_error.h"
#include "common/path_text.h"
#include "common/unique_handle.h"

namespace {

constexpr const char* check_step = "check removal list";

// NtOpenFile's options and attributes, spelled out: the SDK's winternl.h
// declares only some of them, and not the same ones as mingw-w64's.
constexpr ULONG open_reparse_point = 0x00200000;      // FILE_OPEN_REPARSE_POINT
constexpr ULONG open_for_backup_intent = 0x00004000;  // FILE_OPEN_FOR_BACKUP_INTENT
constexpr ULONG synchronous_io_nonalert = 0x00000020; // FILE_SYNCHRONOUS_IO_NONALERT
constexpr ULONG object_case_insensitive = 0x00000040; // OBJ_CASE_INSENSITIVE

using nt_open_file_function = LONG(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK, ULONG, ULONG);
using nt_status_to_error_function = ULONG(NTAPI*)(LONG);

// The two ntdll entry points, looked up once; ntdll is in every process, so
// the launcher gains no import. Null when the lookup failed.
struct ntdll_functions {
  nt_open_file_function open_file = nullptr;
  nt_status_to_error_function status_to_error = nullptr;
};

ntdll_functions find_ntdll_functions() {
  ntdll_functions functions;
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  if (ntdll == nullptr) return functions;
  // The cast through a generic function pointer is how GetProcAddress's
  // result is meant to be used; it is the documented type of each export.
  functions.open_file = reinterpret_cast<nt_open_file_function>(
      reinterpret_cast<void (*)()>(::GetProcAddress(ntdll, "NtOpenFile")));
  functions.status_to_error = reinterpret_cast<nt_status_to_error_function>(
      reinterpret_cast<void (*)()>(::GetProcAddress(ntdll, "RtlNtStatusToDosError")));
  return functions;
}

// Opens `name`, one component, relative to the directory `parent`, the
// entry itself and never what a link points to. Case-insensitive, as the
// Win32 opens are. Attribute access only, which takes no part in sharing,
// so the check never stands in another program's way. Returns 0 or the
// system error code.
DWORD open_relative(const ntdll_functions& nt, HANDLE parent, const std::wstring& name, unique_handle* entry) {
  if (name.size() > 32767) return ERROR_FILENAME_EXCED_RANGE;
  UNICODE_STRING unicode_name;
  unicode_name.Buffer = const_cast<PWSTR>(name.c_str());
  unicode_name.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  unicode_name.MaximumLength = unicode_name.Length;
  OBJECT_ATTRIBUTES attributes{};
  attributes.Length = sizeof attributes;
  attributes.RootDirectory = parent;
  attributes.ObjectName = &unicode_name;
  attributes.Attributes = object_case_insensitive;
  IO_STATUS_BLOCK io{};
  HANDLE handle = nullptr;
  const LONG status = nt.open_file(&handle, FILE_READ_ATTRIBUTES | SYNCHRONIZE, &attributes, &io,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   open_reparse_point | open_for_backup_intent | synchronous_io_nonalert);
  if (status < 0) return nt.status_to_error(status);
  *entry = unique_handle(handle);
  return 0;
}

// Whether an entry is a link by its attributes and tag: any name surrogate,
// and a reparse point whose tag reads 0, which no real reparse point has
// but which some file systems report for what stands in for a link.
bool is_link_or_unknown(const FILE_ATTRIBUTE_TAG_INFO& kind) {
  if ((kind.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return false;
  return kind.ReparseTag == 0 || IsReparseTagNameSurrogate(kind.ReparseTag);
}

// Walks one path's components but its last; returns the base-relative path
// of the first that is a link, or an empty string.
std::wstring first_link_on_the_way(const ntdll_functions& nt, HANDLE base, const std::wstring& base_directory,
                                   const std::wstring& path) {
  unique_handle parent;
  HANDLE current = base;
  std::size_t start = 0;
  for (std::size_t end = path.find(L'\\'); end != std::wstring::npos; end = path.find(L'\\', start)) {
    const std::wstring here = path.substr(0, end);
    unique_handle entry;
    DWORD code = open_relative(nt, current, path.substr(start, end - start), &entry);
    if (is_not_found_error(code)) return std::wstring();
    if (code != 0) throw launch_error(check_step, path_join(base_directory, here), std::wstring(), code);
    FILE_ATTRIBUTE_TAG_INFO kind{};
    if (!::GetFileInformationByHandleEx(entry.get(), FileAttributeTagInfo, &kind, sizeof kind)) {
      code = ::GetLastError();
      throw launch_error(check_step, path_join(base_directory, here), std::wstring(), code);
    }
    if (is_link_or_unknown(kind)) return here;
    if ((kind.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return std::wstring();
    parent = std::move(entry);
    current = parent.get();
    start = end + 1;
  }
  return std::wstring();
}

}  // namespace

removal_through_link find_removal_through_link(const std::wstring& base_directory,
                                               const std::vector<std::wstring>& paths) {
  removal_through_link result;
  if (paths.empty()) return result;
  const ntdll_functions nt = find_ntdll_functions();
  if (nt.open_file == nullptr || nt.status_to_error == nullptr)
    throw launch_error(check_step, base_directory, std::wstring(), ERROR_PROC_NOT_FOUND);
  // The base directory may be reached through links (an installation kept
  // elsewhere); what matters is what lies below it. An empty base
  // directory is the current one.
  const std::wstring base_path = base_directory.empty() ? std::wstring(L".") : base_directory;
  unique_handle base(::CreateFileW(base_path.c_str(), FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!base.valid()) {
    DWORD code = ::GetLastError();
    throw launch_error(check_step, base_directory, std::wstring(), code);
  }
  for (std::size_t i = 0; i < paths.size(); ++i) {
    std::wstring link = first_link_on_the_way(nt, base.get(), base_directory, paths[i]);
    if (!link.empty()) return {true, i, link};
  }
  return result;
}
