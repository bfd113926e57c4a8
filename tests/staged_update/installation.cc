/*
 * Builds installation trees for the staged-update tests and works out what they should look like
 * afterwards. A walk of the disk turns a directory into a map from relative path to file content
 * or to a mark for a directory or link. A second function computes from such a map, without
 * touching the disk, the map a finished merge should leave, so a test can compare it with a new
 * snapshot. The remaining helpers write files and set up attributes, links and junctions.
 */
#include "installation.h"

#include <gtest/gtest.h>

namespace staged_update_test {

namespace {

std::wstring join(const std::wstring& directory, const std::wstring& name) {
  return directory.empty() ? name : directory + L"\\" + name;
}

// Recurses with the path relative to the root, which becomes the map key. A directory that cannot
// be listed fails the test but not the walk, so the map then lacks that part.
void snapshot_into(const std::wstring& root, const std::wstring& relative, tree& into) {
  WIN32_FIND_DATAW entry;
  HANDLE find = ::FindFirstFileW(join(join(root, relative), L"*").c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) {
    // Read before the failure message is built, since that work may overwrite the thread's last
    // error.
    DWORD code = ::GetLastError();
    ADD_FAILURE() << "cannot list " << test_support::narrow(join(root, relative)) << ", error " << code;
    return;
  }
  do {
    std::wstring name = entry.cFileName;
    if (name == L"." || name == L"..") continue;
    std::wstring path = join(relative, name);
    // Tested before the directory attribute because a junction carries both: descending would
    // record the target's files as part of this tree, or never end if the link points back up.
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
      into[path] = link_mark;
    } else if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      into[path] = directory_mark;
      snapshot_into(root, path, into);
    } else {
      into[path] = test_support::read_file(join(root, path));
    }
  } while (::FindNextFileW(find, &entry));
  ::FindClose(find);
}

// Compares whole names ignoring case: "Update" matches, "update2" does not.
bool is_update_name(const std::wstring& name) {
  return ::CompareStringOrdinal(name.c_str(), -1, L"update", -1, TRUE) == CSTR_EQUAL;
}

std::wstring first_element(const std::wstring& relative) { return relative.substr(0, relative.find(L'\\')); }

}  // namespace

tree snapshot(const std::wstring& root) {
  tree result;
  snapshot_into(root, std::wstring(), result);
  return result;
}

// Staged files win over installed ones: "app.jar" and "update\app.jar" become a single "app.jar"
// with the staged content.
tree after_complete_merge(const tree& before) {
  tree after;
  for (const auto& [path, what] : before)
    if (!is_update_name(first_element(path))) after[path] = what;
  for (const auto& [path, what] : before) {
    if (!is_update_name(first_element(path)) || path.find(L'\\') == std::wstring::npos) continue;
    std::wstring relative = path.substr(path.find(L'\\') + 1);
    if (what == directory_mark || is_update_name(first_element(relative))) continue;
    // For "lib\x\a.jar" this adds "lib" and "lib\x"; emplace keeps an entry already there.
    for (std::size_t cut = relative.find(L'\\'); cut != std::wstring::npos; cut = relative.find(L'\\', cut + 1))
      after.emplace(relative.substr(0, cut), directory_mark);
    after[relative] = what;
  }
  return after;
}

void installation::install(const std::wstring& relative, const std::string& content) const {
  test_support::write_file(at(relative), content);
}

void installation::stage(const std::wstring& relative, const std::string& content) const {
  test_support::write_file(staging + L"\\" + relative, content);
}

void add_attributes(const std::wstring& path, DWORD attributes) {
  DWORD current = ::GetFileAttributesW(path.c_str());
  DWORD code = ::GetLastError();
  ASSERT_NE(current, INVALID_FILE_ATTRIBUTES) << test_support::narrow(path) << " error " << code;
  // FILE_ATTRIBUTE_NORMAL is valid only on its own, so it is dropped before others are added.
  ASSERT_TRUE(::SetFileAttributesW(path.c_str(), (current & ~FILE_ATTRIBUTE_NORMAL) | attributes))
      << test_support::narrow(path) << " error " << ::GetLastError();
}

// Keeps the order the file system reports, unsorted; a directory that cannot be opened gives an
// empty list.
std::vector<std::wstring> listing_order(const std::wstring& directory) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW entry;
  HANDLE find = ::FindFirstFileW(join(directory, L"*").c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    std::wstring name = entry.cFileName;
    if (name != L"." && name != L"..") names.push_back(name);
  } while (::FindNextFileW(find, &entry));
  ::FindClose(find);
  return names;
}

void make_symbolic_link(const std::wstring& link, const std::wstring& target, bool directory) {
  DWORD flags = 0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE (developer mode)
  if (directory) flags |= SYMBOLIC_LINK_FLAG_DIRECTORY;
  BOOL made = ::CreateSymbolicLinkW(link.c_str(), target.c_str(), flags);
  DWORD code = ::GetLastError();
  ASSERT_TRUE(made) << "symbolic link " << test_support::narrow(link) << " error " << code;
}

void make_junction(const std::wstring& link, const std::wstring& target) {
  DWORD code = test_support::create_junction(link, target);
  ASSERT_EQ(code, 0u) << "junction " << test_support::narrow(link) << " error " << code;
}

DWORD turn_into_junction(const std::wstring& directory, const std::wstring& target) {
  // Write-attribute access is all that setting a reparse point needs, and
  // such an open takes no part in sharing: whatever others hold on the
  // directory, this open succeeds.
  HANDLE handle = ::CreateFileW(directory.c_str(), FILE_WRITE_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return ::GetLastError();
  DWORD code = test_support::set_junction_target(handle, target);
  ::CloseHandle(handle);
  return code;
}

bool is_reparse_point(const std::wstring& path) {
  DWORD attributes = ::GetFileAttributesW(path.c_str());
  // INVALID_FILE_ATTRIBUTES has every bit set, so without the first check a missing path would
  // pass as a reparse point.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

}  // namespace staged_update_test
