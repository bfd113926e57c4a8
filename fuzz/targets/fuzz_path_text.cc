// Properties of the pure path functions over arbitrary wide paths.

#include <string>
#include <vector>

#include "common/path_text.h"
#include "fuzz_support.h"

namespace {

bool is_drive_prefixed(const std::wstring& path) {
  return path.size() >= 2 && path[1] == L':' &&
         ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z'));
}

// No '/' anywhere, and no two separators in a row except the two that begin
// a server name ("\\server").
bool has_single_backslashes(const std::wstring& path) {
  if (path.find(L'/') != std::wstring::npos) return false;
  std::size_t from = (path.size() >= 3 && path[0] == L'\\' && path[1] == L'\\' && path[2] != L'\\') ? 1 : 0;
  return path.find(L"\\\\", from) == std::wstring::npos;
}

std::wstring join_elements(const std::vector<std::wstring>& elements, std::size_t count) {
  std::wstring joined;
  for (std::size_t k = 0; k < count; ++k) {
    if (k > 0) joined += L'\\';
    joined += elements[k];
  }
  return joined;
}

// Net depth of the elements from start on: +1 for a normal element, -1 for
// "..", 0 for "." and empty ones. Below a root directory the walk cannot go
// above the root, so it stops at 0 there.
long net_depth(const std::wstring& path, std::size_t start, bool below_root_directory) {
  long depth = 0;
  std::size_t i = start;
  while (i < path.size()) {
    std::size_t end = i;
    while (end < path.size() && !is_separator(path[end])) ++end;
    const std::wstring element = path.substr(i, end - i);
    if (element == L"..")
      depth = below_root_directory && depth == 0 ? 0 : depth - 1;
    else if (!element.empty() && element != L".")
      ++depth;
    i = end + 1;
  }
  return depth;
}

void check_join(const std::wstring& directory, const std::wstring& name) {
  const std::wstring joined = path_join(directory, name);
  if (directory.empty()) {
    FUZZ_CHECK(joined == name);
  } else if (is_separator(directory.back())) {
    FUZZ_CHECK(joined == directory + name);
  } else {
    FUZZ_CHECK(joined == directory + L'\\' + name);
  }
}

// A normal path splits into root and elements and goes back together, and
// its parent is the same root and elements but the last.
void check_normal_path(const std::wstring& normal) {
  const std::size_t root = root_length(normal);
  const std::vector<std::wstring> elements = path_elements(normal);
  FUZZ_CHECK(normal.substr(0, root) + join_elements(elements, elements.size()) == normal);
  bool has_root_directory = root > 0 && normal[root - 1] == L'\\';
  for (std::size_t k = 0; k < elements.size(); ++k) {
    const std::wstring& element = elements[k];
    FUZZ_CHECK(element.find(L'\\') == std::wstring::npos);
    FUZZ_CHECK(element != L".");
    FUZZ_CHECK(!element.empty() || k + 1 == elements.size());
    // ".." survives only as a leading run, and never below a root directory.
    if (element == L"..") FUZZ_CHECK(!has_root_directory && (k == 0 || elements[k - 1] == L".."));
  }

  const std::wstring parent = remove_last_element(normal);
  const std::size_t parent_elements = elements.empty() ? 0 : elements.size() - 1;
  FUZZ_CHECK(parent == normal.substr(0, root) + join_elements(elements, parent_elements));
  FUZZ_CHECK(normalize_lexically(parent) == parent);
}

void check_normalize(const std::wstring& path) {
  const std::wstring normal = normalize_lexically(path);
  FUZZ_CHECK(has_single_backslashes(normal));
  const std::wstring again = normalize_lexically(normal);
  const bool lead_in_drive = root_length(path) == 0 && is_drive_prefixed(normal);

  // Dropping "." and ".." pairs and clamping at a root directory keeps the
  // net depth: no ".." is lost or invented, no normal element either.
  const std::size_t root = root_length(path);
  const bool rooted = root > 0 && is_separator(path[root - 1]);
  FUZZ_CHECK(net_depth(normal, lead_in_drive ? 0 : root_length(normal), rooted) == net_depth(path, root, rooted));

  if (lead_in_drive) {
    // A relative path whose first kept element looks like a drive
    // ("a\..\C:.\x" -> "C:.\x") is read back with "C:" as its root, so a
    // second pass may change it ("C:x"); from there it is stable.
    FUZZ_CHECK(normalize_lexically(again) == again);
    check_normal_path(again);
  } else {
    FUZZ_CHECK(again == normal);
    check_normal_path(normal);
  }
}

void check_strip_long_path_prefix(const std::wstring& path) {
  const std::wstring stripped = strip_long_path_prefix(path);
  const std::wstring prefix = L"\\\\?\\";
  if (starts_with(path, prefix + L"UNC\\")) {
    FUZZ_CHECK(stripped == L"\\\\" + path.substr(8));
  } else if (starts_with(path, prefix) && is_drive_prefixed(path.substr(4))) {
    FUZZ_CHECK(stripped == path.substr(4));
  } else {
    FUZZ_CHECK(stripped == path);
  }
  // Either way, a suffix of the final name, with "\\" in front for a server.
  FUZZ_CHECK(ends_with(path, stripped) || (starts_with(stripped, L"\\\\") && ends_with(path, stripped.substr(2))));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::wstring path = wide_from_bytes(data, size);

  const std::size_t root = root_length(path);
  FUZZ_CHECK(root <= path.size());
  const std::wstring parent = remove_last_element(path);
  FUZZ_CHECK(starts_with(path, parent) && parent.size() >= root);

  // The part before the first NUL is a directory, the rest a name.
  const std::size_t nul = path.find(L'\0');
  if (nul == std::wstring::npos)
    check_join(path, L"app.jar");
  else
    check_join(path.substr(0, nul), path.substr(nul + 1));

  check_normalize(path);
  check_strip_long_path_prefix(path);
  return 0;
}
