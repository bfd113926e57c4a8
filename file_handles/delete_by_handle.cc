#include "file_handles/delete_by_handle.h"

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

// Sets the attributes of an open entry. Zero in the time fields leaves the
// times unchanged; zero attributes would mean "unchanged" too, so an entry
// left with none gets FILE_ATTRIBUTE_NORMAL.
DWORD set_attributes(HANDLE handle, DWORD attributes) {
  FILE_BASIC_INFO basic{};
  basic.FileAttributes = attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
  if (::SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic)) return 0;
  return ::GetLastError();
}

// Whether the POSIX form's refusal leaves the classic form worth trying.
// A refusal that can pass is tried again as it is (the retry decides), with
// one exception: access denied on a read-only entry is what servers that
// take the class but not the flag that ignores the attribute answer.
bool classic_may_succeed(DWORD posix_code, bool read_only) {
  if (posix_code == ERROR_ACCESS_DENIED) return read_only;
  return !is_transient_removal_error(posix_code);
}

// The classic delete: the read-only attribute, which it refuses, is
// cleared first, and given back when the delete fails (the entry stays, a
// directory not empty yet for one). Best effort: the failure to report is
// the delete's.
removal_failure delete_classic(HANDLE handle, DWORD attributes) {
  const bool read_only = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  if (read_only) {
    DWORD code = set_attributes(handle, attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    if (code != 0) return {"clear read-only", code};
  }
  FILE_DISPOSITION_INFO classic{};
  classic.DeleteFile = TRUE;
  if (!::SetFileInformationByHandle(handle, FileDispositionInfo, &classic, sizeof classic)) {
    DWORD code = ::GetLastError();
    if (read_only) set_attributes(handle, attributes);
    return {"remove", code};
  }
  return {};
}

}  // namespace

removal_failure delete_by_handle(HANDLE handle) {
  disposition_info_ex posix{disposition_delete | disposition_posix_semantics | disposition_ignore_read_only};
  if (::SetFileInformationByHandle(handle, file_disposition_info_ex, &posix, sizeof posix)) return {};
  DWORD code = ::GetLastError();

  // Which fallback may help depends on the read-only attribute; a failure
  // to read it is reported as that step, not as the delete's.
  FILE_BASIC_INFO basic{};
  if (!::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic))
    return {"read attributes for removal", ::GetLastError()};
  if (!classic_may_succeed(code, (basic.FileAttributes & FILE_ATTRIBUTE_READONLY) != 0)) return {"remove", code};
  return delete_classic(handle, basic.FileAttributes);
}

bool is_transient_removal_error(DWORD code) {
  return code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION || code == ERROR_ACCESS_DENIED ||
         code == ERROR_DIR_NOT_EMPTY;
}
