#include "launch/base_directory.h"

#include <windows.h>

#include "common/growing_buffer.h"
#include "common/launch_error.h"
#include "common/path_text.h"
#include "common/unique_handle.h"

namespace {

// The platform's final name for an open handle, in DOS volume form with the
// long-path prefix removed: 0 and the name, or the system error code.
// GetFinalPathNameByHandleW returns the length without the NUL when the
// buffer was big enough, and the size needed with the NUL when it was not.
DWORD final_path_name(HANDLE handle, std::wstring& final_path) {
  std::wstring name;
  std::uint32_t code = read_into_growing_buffer(
      [handle](wchar_t* buffer, std::uint32_t size, std::uint32_t& length) -> std::uint32_t {
        length = ::GetFinalPathNameByHandleW(handle, buffer, size, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        return length == 0 ? ::GetLastError() : 0;
      },
      name);
  if (code == 0) final_path = strip_long_path_prefix(name);
  return code;
}

// Resolves an existing path to its final path. Returns false when nothing
// is there (a not-found error); throws for any other failure.
bool resolve_existing(const std::wstring& path, std::wstring& resolved) {
  if (path.empty()) {
    resolved.clear();
    return true;
  }
  // No access to the content: only the object's name is wanted. Following
  // links is the default; BACKUP_SEMANTICS lets a directory open too.
  unique_handle handle(::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!handle.valid()) {
    DWORD code = ::GetLastError();
    if (is_not_found_error(code)) return false;
    throw launch_error("resolve", path, std::wstring(), code);
  }
  DWORD code = final_path_name(handle.get(), resolved);
  if (code == 0) return true;
  if (classify_final_path_failure(code) == final_path_failure::unanswerable) {
    resolved = normalize_lexically(path);
    return true;
  }
  throw launch_error("final path name", path, std::wstring(), code);
}

}  // namespace

final_path_failure classify_final_path_failure(std::uint32_t code) {
  // The path opened, so it exists; the query only asks the file system for
  // a name, and file-system drivers fail it with whatever code they like: a
  // volume the mount manager gives no DOS name (3), file systems that do not
  // implement it (1, 50, 87), user-mode file systems (1005), access checks
  // of their own (5). None of that makes the path wrong. Only a lack of
  // memory says nothing about the file system and must not be papered over.
  if (code == ERROR_NOT_ENOUGH_MEMORY || code == ERROR_OUTOFMEMORY) return final_path_failure::error;
  return final_path_failure::unanswerable;
}

std::wstring weakly_canonical(const std::wstring& path) {
  std::wstring resolved;
  if (resolve_existing(path, resolved)) return resolved;

  std::wstring normal = normalize_lexically(path);
  std::wstring result = normal.substr(0, root_length(normal));
  bool resolving = true;
  bool first = true;
  for (const std::wstring& element : path_elements(normal)) {
    // The first element follows its root directly: the root is empty, ends
    // with a separator, or is a drive-relative "C:" that must stay so.
    result = first ? result + element : path_join(result, element);
    first = false;
    if (resolving) {
      if (resolve_existing(result, resolved))
        result = resolved;
      else
        resolving = false;
    }
  }
  return result;
}

std::wstring resolve_base_directory(const std::wstring& launcher_path) {
  try {
    return remove_last_element(weakly_canonical(launcher_path));
  } catch (launch_error& error) {
    // Name the launcher's path as well as the part that failed to resolve.
    if (error.other_path.empty() && error.path != launcher_path) error.other_path = launcher_path;
    throw;
  }
}
