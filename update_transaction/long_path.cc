/*
 * Works on the text alone, without asking the file system: the root is recognised and rebuilt
 * first, then the rest is split into names and joined again. Keeping the root out of the split is
 * what stops ".." from climbing past the drive or share.
 */
#include "update_transaction/long_path.h"

#include <vector>

namespace {

bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool is_drive_letter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

// The names of path[from...], separated by either slash, without the empty
// ones and ".", each ".." taking the one before it (if any) away.
std::vector<std::wstring> names_from(const std::wstring& path, std::size_t from) {
  std::vector<std::wstring> names;
  std::size_t at = from;
  while (at < path.size()) {
    std::size_t end = at;
    while (end < path.size() && !is_separator(path[end])) ++end;
    std::wstring name = path.substr(at, end - at);
    if (name == L"..") {
      if (!names.empty()) names.pop_back();
    } else if (!name.empty() && name != L".") {
      names.push_back(name);
    }
    // Steps past the separator; after the last name this is size() + 1, which also ends the loop.
    at = end + 1;
  }
  return names;
}

// The end of the name that starts at `at` (the next separator or the end).
std::size_t name_end(const std::wstring& path, std::size_t at) {
  while (at < path.size() && !is_separator(path[at])) ++at;
  return at;
}

}  // namespace

std::wstring long_path_form(const std::wstring& path) {
  // compare clamps to the path's length, so a path under four units is merely unequal.
  if (path.compare(0, 4, L"\\\\?\\") == 0 || path.compare(0, 4, L"\\??\\") == 0 || path.compare(0, 4, L"\\\\.\\") == 0)
    return path;
  std::wstring root;
  std::size_t rest = 0;
  if (path.size() >= 3 && is_drive_letter(path[0]) && path[1] == L':' && is_separator(path[2])) {
    root = L"\\\\?\\" + path.substr(0, 2) + L"\\";
    rest = 3;
  } else if (path.size() >= 2 && is_separator(path[0]) && is_separator(path[1])) {
    const std::size_t server_end = name_end(path, 2);
    if (server_end == 2 || server_end >= path.size()) return path;
    const std::size_t share_end = name_end(path, server_end + 1);
    if (share_end == server_end + 1) return path;
    root = L"\\\\?\\UNC\\" + path.substr(2, server_end - 2) + L"\\" +
           path.substr(server_end + 1, share_end - server_end - 1) + L"\\";
    // For "\\server\share\App" this is 14, the separator after the share; names_from drops the
    // empty name before it.
    rest = share_end;
  } else {
    return path;
  }
  std::wstring result = root;
  const std::vector<std::wstring> names = names_from(path, rest);
  for (std::size_t i = 0; i < names.size(); ++i) {
    // The root already ends in a backslash, so "C:\.." gives "\\?\C:\".
    if (i != 0) result += L'\\';
    result += names[i];
  }
  return result;
}
