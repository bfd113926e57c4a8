#include "staged_update/remove_tree.h"

#include <windows.h>

#include <utility>

#include "common/launch_error.h"
#include "common/path_text.h"
#include "staged_update/directory_listing.h"
#include "staged_update/retry.h"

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

// A failed step of the removal: which one, and the system error code.
struct removal_failure {
  const char* step = nullptr;
  DWORD code = 0;
};

// Sets the attributes of an open entry. Zero in the time fields leaves the
// times unchanged; zero attributes would mean "unchanged" too, so an entry
// left with none gets FILE_ATTRIBUTE_NORMAL.
DWORD set_attributes(HANDLE handle, DWORD attributes) {
  FILE_BASIC_INFO basic{};
  basic.FileAttributes = attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
  if (::SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic)) return 0;
  return ::GetLastError();
}

// Clears the read-only attribute of an open entry, which the classic delete
// refuses.
DWORD clear_read_only(HANDLE handle, DWORD attributes) {
  return set_attributes(handle, attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
}

// Marks an open entry for deletion. The POSIX form unlinks it at once, even
// while others hold it open, so that its parent directory can go right
// after, and ignores the read-only attribute. Systems and file systems
// without it get the classic form, with read-only cleared first; so does a
// read-only entry whose POSIX delete is refused with access denied (some
// SMB servers accept the information class but not its flags).
removal_failure delete_by_handle(HANDLE handle) {
  disposition_info_ex posix{disposition_delete | disposition_posix_semantics | disposition_ignore_read_only};
  if (::SetFileInformationByHandle(handle, file_disposition_info_ex, &posix, sizeof posix)) return {};
  DWORD code = ::GetLastError();
  bool unsupported = code == ERROR_INVALID_PARAMETER || code == ERROR_INVALID_FUNCTION || code == ERROR_NOT_SUPPORTED;
  if (!unsupported && code != ERROR_ACCESS_DENIED) return {"remove", code};

  FILE_BASIC_INFO basic{};
  if (!::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) {
    code = ::GetLastError();
    return {"remove", code};
  }
  const bool read_only = (basic.FileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  // Access denied on an entry that is not read-only has another cause.
  if (code == ERROR_ACCESS_DENIED && !read_only) return {"remove", code};
  if (read_only) {
    code = clear_read_only(handle, basic.FileAttributes);
    if (code != 0) return {"clear read-only", code};
  }
  FILE_DISPOSITION_INFO classic{};
  classic.DeleteFile = TRUE;
  if (!::SetFileInformationByHandle(handle, FileDispositionInfo, &classic, sizeof classic)) {
    code = ::GetLastError();
    // The entry stays (a directory not empty yet, for one), so it keeps its
    // attribute. Best effort: the failure to report is the delete's.
    if (read_only) set_attributes(handle, basic.FileAttributes);
    return {"remove", code};
  }
  return {};
}

// One attempt to delete an entry as itself: OPEN_REPARSE_POINT keeps the
// platform from following a link, BACKUP_SEMANTICS lets a directory open.
// The entry is gone when the handle closes at the return.
removal_failure delete_once(const std::wstring& path) {
  unique_handle handle(::CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                     OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                                     nullptr));
  if (!handle.valid()) {
    DWORD code = ::GetLastError();
    return {"open for removal", code};
  }
  return delete_by_handle(handle.get());
}

// What another process can cause for a moment: holding the entry open
// (sharing or lock violation), an entry still delete-pending or an image
// still mapped (access denied), and on file systems without POSIX delete a
// held leftover that stays visible while delete-pending, so that its
// directory is not empty yet.
bool is_transient_removal_error(DWORD code) {
  return code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION || code == ERROR_ACCESS_DENIED ||
         code == ERROR_DIR_NOT_EMPTY;
}

// Whether a retried attempt found the entry gone: whoever held it for the
// moment deleted it (a helper removing its own file, a scanner's
// quarantine), which leaves what the removal wanted. Only a retry counts:
// an entry missing at the first attempt is a failure as it always was. A
// lost network path or an invalid name is no sign that the entry went.
bool gone_meanwhile(bool retried, DWORD code) {
  return retried && (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND);
}

void delete_entry(const std::wstring& path) {
  removal_failure failure;
  bool retried = false;
  retry_result result = retry_transient([&] {
    failure = delete_once(path);
    if (gone_meanwhile(retried, failure.code)) failure = {};
    retried = true;
    return attempt_result{failure.code, is_transient_removal_error(failure.code)};
  });
  if (result.code != 0) throw launch_error(failure.step, path, std::wstring(), result.code, result.waited_ms);
}

void remove_entry(const std::wstring& path);

// Deletes everything below a directory, as the listing shows it; whether to
// descend into an entry is decided again from the entry itself.
void remove_contents(const std::wstring& directory) {
  directory_listing listing;
  open_listing(listing, directory, "list for removal");
  for (; !listing.at_end; advance_listing(listing, "list for removal")) {
    std::wstring path = path_join(directory, listing.entry.cFileName);
    if (is_directory_to_enter(listing.entry))
      remove_entry(path);
    else
      delete_entry(path);  // a file, or a link deleted as the link it is
  }
}

// Removes an entry that may be a directory to descend into. The decision
// comes from the entry itself, opened without following links, and that
// handle stays open while the directory is emptied, so that a directory
// swapped for a link meanwhile is never emptied through it (see
// pin_entry). The handle is closed before the entry's own deletion, which
// needs delete access; a swap in that last moment deletes only a link.
void remove_entry(const std::wstring& path) {
  {
    FILE_ATTRIBUTE_TAG_INFO kind{};
    unique_handle pin;
    bool retried = false;
    bool gone = false;
    retry_result result = retry_transient([&] {
      DWORD code = pin_entry(path, &pin, &kind);
      gone = gone_meanwhile(retried, code);
      retried = true;
      return attempt_result{gone ? 0 : code, is_transient_removal_error(code)};
    });
    if (gone) return;
    if (result.code != 0) throw launch_error("query for removal", path, std::wstring(), result.code, result.waited_ms);
    if (is_directory_to_enter(kind.FileAttributes, kind.ReparseTag)) remove_contents(path);
  }
  delete_entry(path);
}

}  // namespace

std::uint32_t pin_entry(const std::wstring& path, unique_handle* pin, FILE_ATTRIBUTE_TAG_INFO* kind) {
  // LIST_DIRECTORY (read data) because an open with attribute access alone
  // takes no part in sharing: its share mode would bind nobody. Without
  // FILE_SHARE_DELETE no one can open the entry for delete access, which a
  // rename or a delete needs; the listing's own open asks for read access
  // only, which FILE_SHARE_READ grants, and entries below open freely.
  unique_handle handle(::CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!handle.valid()) {
    DWORD code = ::GetLastError();
    return code;
  }
  if (!::GetFileInformationByHandleEx(handle.get(), FileAttributeTagInfo, kind, sizeof *kind)) {
    DWORD code = ::GetLastError();
    return code;
  }
  *pin = std::move(handle);
  return 0;
}

void remove_tree(const std::wstring& path) { remove_entry(path); }
