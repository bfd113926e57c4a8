#include "update_transaction/removal_links.h"

#include <windows.h>
#include <winternl.h>

#include <cstdint>

#include "common/launch_error.h"
#include "common/path_text.h"
#include "common/unique_handle.h"
#include "file_handles/relative_open.h"

namespace {

constexpr const char* check_step = "check removal list";

// NtQueryDirectoryFile's values, spelled out: the SDK's winternl.h
// declares only some of them, and not the same ones as mingw-w64's.
constexpr int full_directory_information = 2;         // FileFullDirectoryInformation
constexpr LONG no_more_files = static_cast<LONG>(0x80000006);  // STATUS_NO_MORE_FILES, a warning

// FILE_FULL_DIR_INFORMATION as MS-FSCC lays it out; the SDK's winternl.h
// has no such structure.
struct full_directory_entry {
  ULONG next_entry_offset;
  ULONG file_index;
  LARGE_INTEGER times[4];
  LARGE_INTEGER end_of_file;
  LARGE_INTEGER allocation_size;
  ULONG file_attributes;
  ULONG file_name_length;
  ULONG ea_size;  // the reparse tag when the reparse-point attribute is set
  WCHAR file_name[1];
};

using nt_status_to_error_function = ULONG(NTAPI*)(LONG);
using nt_query_directory_function = LONG(NTAPI*)(HANDLE, HANDLE, void*, void*, PIO_STATUS_BLOCK, void*, ULONG, int,
                                                 BOOLEAN, PUNICODE_STRING, BOOLEAN);

// The ntdll entry points, looked up once; ntdll is in every process, so
// the launcher gains no import. Null when the lookup failed.
struct ntdll_functions {
  nt_status_to_error_function status_to_error = nullptr;
  nt_query_directory_function query_directory = nullptr;
};

ntdll_functions find_ntdll_functions() {
  ntdll_functions functions;
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  if (ntdll == nullptr) return functions;
  // The cast through a generic function pointer is how GetProcAddress's
  // result is meant to be used; it is the documented type of each export.
  functions.status_to_error = reinterpret_cast<nt_status_to_error_function>(
      reinterpret_cast<void (*)()>(::GetProcAddress(ntdll, "RtlNtStatusToDosError")));
  functions.query_directory = reinterpret_cast<nt_query_directory_function>(
      reinterpret_cast<void (*)()>(::GetProcAddress(ntdll, "NtQueryDirectoryFile")));
  return functions;
}

UNICODE_STRING counted(const std::wstring& text) {
  UNICODE_STRING unicode;
  unicode.Buffer = const_cast<PWSTR>(text.c_str());
  unicode.Length = static_cast<USHORT>(text.size() * sizeof(wchar_t));
  unicode.MaximumLength = unicode.Length;
  return unicode;
}

// What the directory listing says of `name` in `parent`: the attributes and
// the reparse tag that FindFirstFileW would report. A file system can show
// an entry there as a reparse point that an open of the entry itself does
// not (Wine 8 reports a Unix symbolic link to a directory so, and follows it
// on every open), so both views are asked. A directory handle keeps the
// first name filter it is queried with, so each query gets a fresh one.
// Returns 0, or the system error code (2 when the listing has no such name).
DWORD query_listed_kind(const ntdll_functions& nt, HANDLE parent, const std::wstring& name,
                        FILE_ATTRIBUTE_TAG_INFO* kind) {
  unique_handle listing;
  DWORD code = open_relative(parent, std::wstring(), FILE_LIST_DIRECTORY, link_handling::open_link_itself, &listing);
  if (code != 0) return code;
  // One entry with a name of at most 255 units (a longer one is no match).
  alignas(8) unsigned char buffer[sizeof(full_directory_entry) + 256 * sizeof(WCHAR)];
  UNICODE_STRING filter = counted(name);
  IO_STATUS_BLOCK io{};
  const LONG status = nt.query_directory(listing.get(), nullptr, nullptr, nullptr, &io, buffer, sizeof buffer,
                                         full_directory_information, TRUE, &filter, TRUE);
  if (status == no_more_files) return ERROR_FILE_NOT_FOUND;
  if (status < 0) return nt.status_to_error(status);
  const auto* entry = reinterpret_cast<const full_directory_entry*>(buffer);
  kind->FileAttributes = entry->file_attributes;
  kind->ReparseTag = (entry->file_attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? entry->ea_size : 0;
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
    const std::wstring name = path.substr(start, end - start);
    unique_handle entry;
    DWORD code = open_relative(current, name, FILE_READ_ATTRIBUTES, link_handling::open_link_itself, &entry);
    if (is_not_found_error(code)) return std::wstring();
    if (code != 0) throw launch_error(check_step, path_join(base_directory, here), std::wstring(), code);
    FILE_ATTRIBUTE_TAG_INFO kind{};
    if (!::GetFileInformationByHandleEx(entry.get(), FileAttributeTagInfo, &kind, sizeof kind)) {
      code = ::GetLastError();
      throw launch_error(check_step, path_join(base_directory, here), std::wstring(), code);
    }
    if (is_link_or_unknown(kind)) return here;
    FILE_ATTRIBUTE_TAG_INFO listed{};
    code = query_listed_kind(nt, current, name, &listed);
    if (code != 0 && !is_not_found_error(code))
      throw launch_error(check_step, path_join(base_directory, here), std::wstring(), code);
    if (code == 0 && is_link_or_unknown(listed)) return here;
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
  if (nt.status_to_error == nullptr || nt.query_directory == nullptr)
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
