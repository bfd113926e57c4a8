#include "launch/narrow_path.h"

#include <windows.h>

#include <vector>

#include "common/code_page.h"
#include "common/growing_buffer.h"
#include "common/launch_error.h"
#include "common/path_text.h"

namespace {

// The path with its deepest existing part in short form and the missing
// elements after it as they are. GetShortPathNameW needs the whole path to
// exist, and the runtime or the archive may be missing: that must still
// end as a failed start (or the runtime's own report), not as an error here.
std::wstring shorten_existing_part(const std::wstring& path, const char* step, short_name_query query) {
  std::wstring head = path;
  std::vector<std::wstring> missing;  // the elements cut off, last first
  for (;;) {
    std::wstring short_head;
    std::uint32_t code = query(head, short_head);
    if (code == 0) {
      for (auto element = missing.rbegin(); element != missing.rend(); ++element)
        short_head = path_join(short_head, *element);
      return short_head;
    }
    if (!is_not_found_error(code)) throw launch_error(step, path, std::wstring(), code);
    std::wstring parent = remove_last_element(head);
    // Nothing of the path exists (a relative path none of whose leading
    // parts exists, or a missing root): there is no short form to take.
    if (parent.empty() || parent == head) return path;
    std::size_t element_start = parent.size();
    while (element_start < head.size() && is_separator(head[element_start])) ++element_start;
    missing.push_back(head.substr(element_start));
    head = parent;
  }
}

}  // namespace

// GetShortPathNameW of an existing path: 0 and the short form, or the
// system error code. It returns the length without the NUL when the buffer
// was big enough and the size needed with the NUL when it was not. An
// element that has no short name (8.3 names disabled, or a name that is
// already a valid short name) keeps its long name in the result.
std::uint32_t short_path_name(const std::wstring& path, std::wstring& short_form) {
  return read_into_growing_buffer(
      [&path](wchar_t* buffer, std::uint32_t size, std::uint32_t& length) -> std::uint32_t {
        length = ::GetShortPathNameW(path.c_str(), buffer, size);
        return length == 0 ? ::GetLastError() : 0;
      },
      short_form);
}

std::string narrow_layout_path(const std::wstring& path, const char* step) {
  return narrow_layout_path_with(path, step, short_path_name);
}

std::string narrow_layout_path_with(const std::wstring& path, const char* step, short_name_query query) {
  std::string narrow;
  std::uint32_t code = encode_exactly(path, narrow);
  if (code == 0) return narrow;
  if (code != ERROR_NO_UNICODE_TRANSLATION) throw launch_error(step, path, std::wstring(), code);

  if (encode_exactly(shorten_existing_part(path, step, query), narrow) == 0) return narrow;
  throw launch_error(step, path, std::wstring(), ERROR_NO_UNICODE_TRANSLATION);
}
