#pragma once

// The folder an in-process benchmark works in: the one given with --work
// (a volume of your choice), else `name` below the temporary folder. Made
// if missing; returned without a trailing separator.

#include <windows.h>

#include <string>

inline std::wstring prepare_work_folder(const std::string& given, const std::wstring& name) {
  std::wstring work(given.begin(), given.end());
  if (work.empty()) {
    wchar_t temp[MAX_PATH + 1];
    ::GetTempPathW(MAX_PATH + 1, temp);
    work = std::wstring(temp) + name;
  }
  while (!work.empty() && (work.back() == L'\\' || work.back() == L'/')) work.pop_back();
  ::CreateDirectoryW(work.c_str(), nullptr);
  return work;
}
