/*
 * Wraps the plain file helpers so that they take paths of any length: each path goes through
 * long_form before it reaches the system or a helper. put_file relies on put_directory for its
 * parents, and put_directory on attributes_of to see where the existing part of the path begins.
 */
#include <gtest/gtest.h>

#include "install_fixture.h"

namespace test_support {

namespace {

std::wstring parent_of(const std::wstring& path) {
  std::size_t cut = path.find_last_of(L'\\');
  return cut == std::wstring::npos ? std::wstring() : path.substr(0, cut);
}

}  // namespace

const char* const long_paths_refused_reason =
    "platform lacks long paths: this Windows refuses paths longer than 260 characters to programs without the \\\\?\\ prefix "
    "(the LongPathsEnabled system setting is off), so the launcher cannot reach them";

// C:\a becomes \\?\C:\a, and \\server\share becomes \\?\UNC\server\share. The prefixed form is
// tested first because it also starts with two backslashes and would otherwise be taken for a
// share. Other paths, such as relative ones, come back unchanged.
std::wstring long_form(const std::wstring& path) {
  if (path.compare(0, 4, L"\\\\?\\") == 0) return path;
  if (path.size() >= 3 && path[1] == L':') return L"\\\\?\\" + path;
  if (path.compare(0, 2, L"\\\\") == 0) return L"\\\\?\\UNC\\" + path.substr(2);
  return path;
}

// Recurses upwards until something exists or the path is empty, then creates the levels on the way
// back down.
void put_directory(const std::wstring& path) {
  if (path.empty() || attributes_of(path) != INVALID_FILE_ATTRIBUTES) return;
  put_directory(parent_of(path));
  BOOL made = ::CreateDirectoryW(long_form(path).c_str(), nullptr);
  DWORD code = made ? 0 : ::GetLastError();
  ASSERT_TRUE(made || code == ERROR_ALREADY_EXISTS) << "mkdir " << narrow(path) << " error " << code;
}

// The parents exist once put_directory is done, so write_file creates none
// of its own.
void put_file(const std::wstring& path, const std::string& bytes) {
  put_directory(parent_of(path));
  write_file(long_form(path), bytes);
}

bool get_file(const std::wstring& path, std::string* bytes) { return read_file(long_form(path), bytes); }

DWORD attributes_of(const std::wstring& path) { return ::GetFileAttributesW(long_form(path).c_str()); }

// remove_all never enters a link and clears read-only entries; below a root
// in the \\?\ form, every path it reaches is in that form too.
void remove_tree_fully(const std::wstring& path) { remove_all(long_form(path)); }

bool long_paths_allowed() {
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  if (ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr) return true;
  DWORD enabled = 0;
  DWORD size = sizeof enabled;
  // A missing value, or one that is not a DWORD, makes the call fail and counts as off.
  return ::RegGetValueW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\FileSystem", L"LongPathsEnabled",
                        RRF_RT_REG_DWORD, nullptr, &enabled, &size) == ERROR_SUCCESS &&
         enabled == 1;
}

}  // namespace test_support
