#include "common/file_status.h"

#include <windows.h>

#include "common/launch_error.h"
#include "common/unique_handle.h"

file_status query_status(const std::wstring& path, const char* step) {
  // GetFileAttributesW reports a link itself, not its target; it is enough
  // for the common case and opens no handle.
  DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    DWORD code = ::GetLastError();
    if (is_not_found_error(code)) return {};
    throw launch_error(step, path, std::wstring(), code);
  }
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
    return {true, (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0};

  // A reparse point: open it without FILE_FLAG_OPEN_REPARSE_POINT, so that the
  // platform follows every link to the end, and ask the object found there.
  // BACKUP_SEMANTICS lets a directory open; attribute access conflicts with
  // no sharing mode.
  unique_handle target(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!target.valid()) {
    DWORD code = ::GetLastError();
    if (is_not_found_error(code)) return {};
    throw launch_error(step, path, std::wstring(), code);
  }
  BY_HANDLE_FILE_INFORMATION information;
  if (!::GetFileInformationByHandle(target.get(), &information)) {
    DWORD code = ::GetLastError();
    throw launch_error(step, path, std::wstring(), code);
  }
  return {true, (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0};
}
