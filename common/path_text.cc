/*
 * Splits, joins and normalizes paths by their characters alone. root_length, built on
 * root_name_length, marks the part that must stay whole: normalization and element splitting start
 * after it, and remove_last_element stops at it. path_elements steps over one separator at a time,
 * so it needs the form normalize_lexically returns, where runs of separators are already
 * collapsed.
 */
#include "common/path_text.h"

bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

std::wstring path_join(const std::wstring& directory, const std::wstring& name) {
  if (directory.empty()) return name;
  std::wstring joined;
  joined.reserve(directory.size() + 1 + name.size());
  joined = directory;
  if (!is_separator(directory.back())) joined += L'\\';
  joined += name;
  return joined;
}

namespace {

bool is_drive_letter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

// Length of the root name alone: "C:" or "\\server".
std::size_t root_name_length(const std::wstring& path) {
  std::size_t n = path.size();
  if (n >= 2 && path[1] == L':' && is_drive_letter(path[0])) return 2;
  // A third separator rules out a server name: "\\\x" has no root name, and root_length then
  // counts just its first separator.
  if (n >= 3 && is_separator(path[0]) && is_separator(path[1]) && !is_separator(path[2])) {
    std::size_t end = 2;
    while (end < n && !is_separator(path[end])) ++end;
    return end;
  }
  return 0;
}

}  // namespace

std::size_t root_length(const std::wstring& path) {
  std::size_t length = root_name_length(path);
  if (length < path.size() && is_separator(path[length])) ++length;
  return length;
}

std::wstring normalize_lexically(const std::wstring& path) {
  std::size_t name_length = root_name_length(path);
  std::size_t root = root_length(path);
  bool has_root_directory = root > name_length;

  std::wstring normal = path.substr(0, name_length);
  for (wchar_t& c : normal)
    if (c == L'/') c = L'\\';
  if (has_root_directory) normal += L'\\';

  std::vector<std::wstring> kept;
  std::size_t i = root;
  // Runs of separators right after the root belong to the root directory.
  while (i < path.size() && is_separator(path[i])) ++i;
  bool trailing_separator = false;
  while (i < path.size()) {
    std::size_t end = i;
    while (end < path.size() && !is_separator(path[end])) ++end;
    std::wstring element = path.substr(i, end - i);
    // This follows the last element read, even one that is dropped below: "a\b\.." gives "a",
    // while "a\b\..\" gives "a\".
    trailing_separator = end < path.size();
    while (end < path.size() && is_separator(path[end])) ++end;
    i = end;

    if (element == L".") continue;
    if (element == L"..") {
      // A kept ".." has no name to cancel, so climbs out of a relative path add up: "a\..\..\b"
      // drops "a", keeps the second ".." and gives "..\b".
      if (!kept.empty() && kept.back() != L"..") {
        kept.pop_back();
        continue;
      }
      if (kept.empty() && has_root_directory) continue;  // "C:\.." is "C:\"
    }
    kept.push_back(std::move(element));
  }

  for (std::size_t k = 0; k < kept.size(); ++k) {
    if (k > 0) normal += L'\\';
    normal += kept[k];
  }
  if (trailing_separator && !kept.empty()) normal += L'\\';
  return normal;
}

std::vector<std::wstring> path_elements(const std::wstring& normal_path) {
  std::vector<std::wstring> elements;
  std::size_t i = root_length(normal_path);
  if (i >= normal_path.size()) return elements;
  for (;;) {
    std::size_t end = i;
    while (end < normal_path.size() && !is_separator(normal_path[end])) ++end;
    elements.push_back(normal_path.substr(i, end - i));
    // The test comes after the push, so a trailing separator leads to one more round: "C:\a\"
    // pushes "a", then an empty element at i = 5.
    if (end >= normal_path.size()) break;
    i = end + 1;
  }
  return elements;
}

std::wstring remove_last_element(const std::wstring& path) {
  std::size_t root = root_length(path);
  // For "C:\App\x.exe", last goes from 12 to 7 in the first loop and to 6 in the second, which
  // leaves "C:\App".
  std::size_t last = path.size();
  while (last > root && !is_separator(path[last - 1])) --last;
  // path[root, last) now ends just after the separator before the last
  // element; drop that separator run too, but never eat into the root.
  while (last > root && is_separator(path[last - 1])) --last;
  return path.substr(0, last);
}

std::wstring strip_long_path_prefix(const std::wstring& final_path) {
  static const std::wstring prefix = L"\\\\?\\";
  static const std::wstring unc_prefix = L"\\\\?\\UNC\\";
  if (final_path.compare(0, unc_prefix.size(), unc_prefix) == 0)
    return L"\\\\" + final_path.substr(unc_prefix.size());
  // The prefix goes only when a drive letter and colon follow it; a volume name such as
  // "\\?\Volume{...}\" would not be a valid path without it.
  if (final_path.size() >= prefix.size() + 2 && final_path.compare(0, prefix.size(), prefix) == 0 &&
      final_path[prefix.size() + 1] == L':' && is_drive_letter(final_path[prefix.size()]))
    return final_path.substr(prefix.size());
  return final_path;
}
