#include "staged_update/remove_tree.h"

#include <windows.h>

#include "common/launch_error.h"
#include "common/path_text.h"
#include "common/unique_handle.h"
#include "staged_update/directory_listing.h"

namespace {

// FileDispositionInfoEx (Windows 10 1607 and later); older headers declare it
// only for newer targets, and older systems refuse it at run time. Its
// structure and flags are spelled out with their documented values too: the
// Windows SDK declares them only for targets newer than the launcher's.
constexpr FILE_INFO_BY_HANDLE_CLASS file_disposition_info_ex = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
struct disposition_info_ex {
  DWORD flags;
};
constexpr DWORD disposition_delete = 0x1;
constexpr DWORD disposition_posix_semantics = 0x2;
constexpr DWORD disposition_ignore_read_only = 0x10;

// Opens the entry itself: OPEN_REPARSE_POINT keeps the platform from
// following a link, BACKUP_SEMANTICS lets a directory open.
unique_handle open_for_delete(const std::wstring& path) {
  unique_handle handle(::CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                     OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                                     nullptr));
  if (!handle.valid()) {
    DWORD code = ::GetLastError();
    throw launch_error("open for removal", path, std::wstring(), code);
  }
  return handle;
}

// Marks an open entry for deletion. The POSIX form unlinks it at once, even
// while others hold it open, so that its parent directory can go right
// after, and ignores the read-only attribute. Systems and file systems
// without it get the classic form, with read-only cleared first.
void delete_by_handle(HANDLE handle, const std::wstring& path) {
  disposition_info_ex posix{disposition_delete | disposition_posix_semantics | disposition_ignore_read_only};
  if (::SetFileInformationByHandle(handle, file_disposition_info_ex, &posix, sizeof posix)) return;
  DWORD code = ::GetLastError();
  if (code != ERROR_INVALID_PARAMETER && code != ERROR_INVALID_FUNCTION && code != ERROR_NOT_SUPPORTED)
    throw launch_error("remove", path, std::wstring(), code);

  FILE_BASIC_INFO basic{};
  if (!::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) {
    code = ::GetLastError();
    throw launch_error("remove", path, std::wstring(), code);
  }
  if (basic.FileAttributes & FILE_ATTRIBUTE_READONLY) {
    // Zero in the other fields leaves the times unchanged.
    FILE_BASIC_INFO writable{};
    writable.FileAttributes = basic.FileAttributes & ~FILE_ATTRIBUTE_READONLY;
    if (writable.FileAttributes == 0) writable.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    if (!::SetFileInformationByHandle(handle, FileBasicInfo, &writable, sizeof writable)) {
      code = ::GetLastError();
      throw launch_error("clear read-only", path, std::wstring(), code);
    }
  }
  FILE_DISPOSITION_INFO classic{};
  classic.DeleteFile = TRUE;
  if (!::SetFileInformationByHandle(handle, FileDispositionInfo, &classic, sizeof classic)) {
    code = ::GetLastError();
    throw launch_error("remove", path, std::wstring(), code);
  }
}

// Deletes one entry; it is gone when its handle closes at the return.
void delete_entry(const std::wstring& path) {
  unique_handle handle = open_for_delete(path);
  delete_by_handle(handle.get(), path);
}

// Deletes everything below a directory, descending into real directories
// only: a link listed as a directory is deleted as the link it is.
void remove_contents(const std::wstring& directory) {
  directory_listing listing;
  open_listing(listing, directory, "list for removal");
  for (; !listing.at_end; advance_listing(listing, "list for removal")) {
    const WIN32_FIND_DATAW& entry = listing.entry;
    std::wstring path = path_join(directory, entry.cFileName);
    if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && !is_link(entry)) remove_contents(path);
    delete_entry(path);
  }
}

bool is_link_tag(DWORD attributes, DWORD tag) {
  return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
         (tag == IO_REPARSE_TAG_SYMLINK || tag == IO_REPARSE_TAG_MOUNT_POINT);
}

}  // namespace

void remove_tree(const std::wstring& path) {
  FILE_ATTRIBUTE_TAG_INFO kind{};
  {
    // Closed again before the listing: a listing does not share with a
    // handle that holds delete access.
    unique_handle handle(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                       OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                                       nullptr));
    if (!handle.valid() ||
        !::GetFileInformationByHandleEx(handle.get(), FileAttributeTagInfo, &kind, sizeof kind)) {
      DWORD code = ::GetLastError();
      throw launch_error("query for removal", path, std::wstring(), code);
    }
  }
  if ((kind.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && !is_link_tag(kind.FileAttributes, kind.ReparseTag))
    remove_contents(path);
  delete_entry(path);
}
