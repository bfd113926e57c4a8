#pragma once

// The least file-system work a merge of a tree of plain files and
// directories needs: one listing per staged directory, one CreateDirectoryW
// per staged directory (refused harmlessly where it exists), one
// MoveFileExW per file with the launcher's flags, and one RemoveDirectoryW
// per staged directory once it is empty. No links, no read-only entries,
// no checks.

#include <windows.h>

#include <string>

inline void bare_merge_directory(const std::wstring& staged, const std::wstring& destination) {
  WIN32_FIND_DATAW entry;
  HANDLE find = ::FindFirstFileExW((staged + L"\\*").c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch,
                                   nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    const wchar_t* name = entry.cFileName;
    if (name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'))) continue;
    std::wstring from = staged + L'\\' + name;
    std::wstring to = destination + L'\\' + name;
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      ::CreateDirectoryW(to.c_str(), nullptr);
      bare_merge_directory(from, to);
      ::RemoveDirectoryW(from.c_str());
    } else {
      ::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED);
    }
  } while (::FindNextFileW(find, &entry));
  ::FindClose(find);
}

// Merges `staging` into `base` and removes it.
inline void bare_merge(const std::wstring& staging, const std::wstring& base) {
  bare_merge_directory(staging, base);
  ::RemoveDirectoryW(staging.c_str());
}
