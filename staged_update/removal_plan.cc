/*
 * Turns the UTF-8 removal list in the staging directory into wide paths, one per non-empty line in
 * file order; a single undecodable line rejects the whole list.
 */
#include "staged_update/removal_plan.h"

#include <windows.h>

#include "common/code_page.h"
#include "common/launch_error.h"
#include "common/path_text.h"
#include "staged_update/transaction_files.h"

std::vector<std::wstring> read_removal_plan(const std::wstring& base_directory, const std::wstring& staging_directory) {
  (void)base_directory;
  std::vector<std::wstring> paths;
  std::string bytes;
  const std::wstring list_path = path_join(staging_directory, removal_list_name);
  if (!read_whole_file(list_path, &bytes, "read removal list")) return paths;
  // Left in place, the byte order mark would become part of the first path.
  if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t end = bytes.find('\n', at);
    if (end == std::string::npos) end = bytes.size();
    std::string line = bytes.substr(at, end - at);
    // For "a\r\nb", `at` goes 0, 3, 5; 5 is past the size of 4, which ends the loop.
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    // Measures only; with an explicit length no terminator is counted, so `path` gets its exact
    // size.
    int length = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, line.data(), static_cast<int>(line.size()),
                                       nullptr, 0);
    if (length <= 0) throw launch_error("refuse removal list", list_path, std::wstring(), ERROR_INVALID_DATA);
    std::wstring path(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, line.data(), static_cast<int>(line.size()), &path[0], length);
    // find_removal_through_link splits components at backslashes only.
    for (wchar_t& c : path)
      if (c == L'/') c = L'\\';
    paths.push_back(path);
  }
  return paths;
}
