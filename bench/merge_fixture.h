#pragma once

// The staged trees of the update benchmark: 4 top directories d0..d3, each
// with `middle` directories e*, each with `leaves` directories f* (three
// levels), every directory holding `files_per_directory` small files. The
// subtrees d0 and d1 also stand in the installation with every file, so
// half of the staged files replace existing ones; d2 and d3 are new.

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

struct tree_shape {
  int middle;
  int leaves;
  int files_per_directory;
  int directories() const { return 4 + 4 * middle + 4 * middle * leaves; }
  int files() const { return directories() * files_per_directory; }
};

inline std::vector<std::wstring> tree_directories(const tree_shape& shape) {
  std::vector<std::wstring> directories;
  for (int a = 0; a < 4; ++a) {
    std::wstring top = L"d" + std::to_wstring(a);
    directories.push_back(top);
    for (int b = 0; b < shape.middle; ++b) {
      std::wstring middle = top + L"\\e" + std::to_wstring(b);
      directories.push_back(middle);
      for (int c = 0; c < shape.leaves; ++c) directories.push_back(middle + L"\\f" + std::to_wstring(c));
    }
  }
  return directories;
}

inline bool installed_subtree(const std::wstring& directory) { return directory[1] == L'0' || directory[1] == L'1'; }

inline std::wstring fixture_file(const std::wstring& directory, int index) {
  return directory + L"\\file" + std::to_wstring(index) + L".dat";
}

// The content of a staged file: its own relative path, so that a file moved
// to the wrong place is caught.
inline std::string staged_content(const std::wstring& relative) {
  return "new " + std::string(relative.begin(), relative.end()) + "\n";
}

inline bool write_fixture_file(const std::wstring& path, const std::string& bytes) {
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  BOOL ok = ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  ::CloseHandle(file);
  return ok && written == bytes.size();
}

// Fills `staging` (created here) and the installation below `base`.
inline bool make_staged_tree(const std::wstring& base, const std::wstring& staging, const tree_shape& shape) {
  if (!::CreateDirectoryW(staging.c_str(), nullptr)) return false;
  for (const std::wstring& directory : tree_directories(shape)) {
    bool installed = installed_subtree(directory);
    if (!::CreateDirectoryW((staging + L"\\" + directory).c_str(), nullptr)) return false;
    if (installed && !::CreateDirectoryW((base + L"\\" + directory).c_str(), nullptr)) return false;
    for (int f = 0; f < shape.files_per_directory; ++f) {
      std::wstring relative = fixture_file(directory, f);
      if (!write_fixture_file(staging + L"\\" + relative, staged_content(relative))) return false;
      if (installed && !write_fixture_file(base + L"\\" + relative, "old\n")) return false;
    }
  }
  return true;
}

// Whether every staged file stands in the installation with its staged
// content and the staging directory is gone; names the first fault.
inline bool check_merged_tree(const std::wstring& base, const std::wstring& staging, const tree_shape& shape,
                              std::string& fault) {
  if (::GetFileAttributesW(staging.c_str()) != INVALID_FILE_ATTRIBUTES) {
    fault = "the staging directory is still there";
    return false;
  }
  for (const std::wstring& directory : tree_directories(shape)) {
    for (int f = 0; f < shape.files_per_directory; ++f) {
      std::wstring relative = fixture_file(directory, f);
      HANDLE file = ::CreateFileW((base + L"\\" + relative).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
      char buffer[256];
      DWORD length = 0;
      BOOL ok = file != INVALID_HANDLE_VALUE && ::ReadFile(file, buffer, sizeof buffer, &length, nullptr);
      if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
      if (!ok || std::string(buffer, length) != staged_content(relative)) {
        fault = std::string(relative.begin(), relative.end()) + " is not the staged file";
        return false;
      }
    }
  }
  return true;
}

// Removes a tree of plain files and directories (the fixtures hold nothing
// else).
inline void remove_fixture(const std::wstring& path) {
  WIN32_FIND_DATAW entry;
  HANDLE find = ::FindFirstFileW((path + L"\\*").c_str(), &entry);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      std::wstring name = entry.cFileName;
      if (name == L"." || name == L"..") continue;
      std::wstring child = path + L"\\" + name;
      if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        remove_fixture(child);
      } else {
        ::DeleteFileW(child.c_str());
      }
    } while (::FindNextFileW(find, &entry));
    ::FindClose(find);
  }
  ::RemoveDirectoryW(path.c_str());
}

// A fresh fixture at `base`: whatever an earlier run left is removed, then
// the installation and the staged tree of `shape` below `staging` are made.
// A tree that cannot be made ends the benchmark, since no figure would mean
// anything.
inline void make_fresh_fixture(const std::wstring& base, const std::wstring& staging, const tree_shape& shape) {
  remove_fixture(base);
  ::CreateDirectoryW(base.c_str(), nullptr);
  if (!make_staged_tree(base, staging, shape)) {
    std::printf("cannot make the staged tree (%lu)\n", ::GetLastError());
    std::exit(2);
  }
}
