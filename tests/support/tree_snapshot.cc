/*
 * Records a directory tree as a map from relative path to file content, and describes in text how
 * two such maps differ. The recursive walk fills one map shared by its calls; the comparison works
 * on two finished maps and never touches the disk. Directories and unreadable files carry marker
 * texts, compared like contents.
 */
#include "install_fixture.h"

namespace test_support {

const std::string directory_marker = "<directory>";

namespace {

void collect(const std::wstring& root, const std::wstring& relative, const std::initializer_list<std::wstring>& skip,
             tree* into) {
  std::wstring directory = relative.empty() ? root : root + L"\\" + relative;
  WIN32_FIND_DATAW entry;
  HANDLE find = ::FindFirstFileW(long_form(directory + L"\\*").c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    std::wstring name = entry.cFileName;
    if (name == L"." || name == L"..") continue;
    std::wstring path = relative.empty() ? name : relative + L"\\" + name;
    bool skipped = false;
    // Compares the whole relative path, ignoring case: skipping lib leaves out lib and everything
    // below it, but neither lib2 nor x\lib.
    for (const std::wstring& prefix : skip) skipped = skipped || ::lstrcmpiW(path.c_str(), prefix.c_str()) == 0;
    if (skipped) continue;
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      (*into)[path] = directory_marker;
      // A junction or directory link is recorded but not entered, so its target's files stay out
      // and a link to a parent cannot recurse forever.
      if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) collect(root, path, skip, into);
    } else {
      std::string bytes;
      if (!get_file(root + L"\\" + path, &bytes)) bytes = "<unreadable>";
      (*into)[path] = bytes;
    }
  } while (::FindNextFileW(find, &entry));
  ::FindClose(find);
}

std::string shown(const std::string& bytes) {
  return bytes.size() <= 40 ? "\"" + bytes + "\"" : "\"" + bytes.substr(0, 40) + "...\" (" +
                                                         std::to_string(bytes.size()) + " bytes)";
}

}  // namespace

tree snapshot(const std::wstring& root, const std::initializer_list<std::wstring>& skip) {
  tree result;
  collect(root, std::wstring(), skip, &result);
  return result;
}

// Returns an empty string when the trees are equal.
std::string tree_difference(const tree& expected, const tree& actual) {
  std::string text;
  std::size_t shown_count = 0;
  auto note = [&](const std::string& line) {
    // Keeps counting past 20 without adding text, so 23 differences give 20 lines and "... 3
    // more".
    if (++shown_count <= 20) text += "  " + line + "\n";
  };
  for (const auto& [path, bytes] : expected) {
    auto found = actual.find(path);
    if (found == actual.end())
      note("missing " + narrow(path));
    else if (found->second != bytes)
      note("changed " + narrow(path) + ": " + shown(found->second) + " instead of " + shown(bytes));
  }
  for (const auto& [path, bytes] : actual)
    if (expected.find(path) == expected.end()) note("unexpected " + narrow(path) + ": " + shown(bytes));
  if (shown_count > 20) text += "  ... " + std::to_string(shown_count - 20) + " more\n";
  return text;
}

}  // namespace test_support
