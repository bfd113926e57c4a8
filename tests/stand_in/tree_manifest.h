#pragma once

// One text line per entry of an installation, so that two trees compare
// byte for byte, attributes included: "<relative path>|<kind>|<attributes>
// |<size>|<FNV-1a 64 of the content>", sorted by path. Kinds: d (a
// directory, listed and entered), l (a link, never followed), f (a file).
// Attributes: r h s, as set. The stand-in's own folder (runtime\bin, with
// its records) and the names in `skipped` at the top are left out; times
// are left out too, since a rename keeps them and nothing else sets them.
// Header-only: the stand-in and the tests share it.

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace tree_manifest {

inline std::string utf8(const std::wstring& text) {
  if (text.empty()) return std::string();
  int length = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string result(static_cast<std::size_t>(length), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &result[0], length, nullptr, nullptr);
  return result;
}

inline bool content_of(const std::wstring& path, std::uint64_t* size, std::uint64_t* hash) {
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  *size = 0;
  *hash = 14695981039346656037ull;
  static char chunk[65536];
  DWORD got = 0;
  while (::ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) {
    for (DWORD i = 0; i < got; ++i) {
      *hash ^= static_cast<unsigned char>(chunk[i]);
      *hash *= 1099511628211ull;
    }
    *size += got;
  }
  ::CloseHandle(file);
  return true;
}

inline void list(const std::wstring& base, const std::wstring& relative, const std::vector<std::wstring>& skipped,
                 std::vector<std::string>* lines) {
  std::wstring directory = relative.empty() ? base : base + L"\\" + relative;
  WIN32_FIND_DATAW entry;
  HANDLE find = ::FindFirstFileW((directory + L"\\*").c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    std::wstring name = entry.cFileName;
    if (name == L"." || name == L"..") continue;
    std::wstring path = relative.empty() ? name : relative + L"\\" + name;
    if (_wcsicmp(path.c_str(), L"runtime\\bin") == 0) continue;
    if (relative.empty() && std::find(skipped.begin(), skipped.end(), name) != skipped.end()) continue;
    DWORD attributes = entry.dwFileAttributes;
    bool link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    bool directory_entry = !link && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    std::string line = utf8(path) + "|" + (link ? "l" : directory_entry ? "d" : "f") + "|";
    if (attributes & FILE_ATTRIBUTE_READONLY) line += "r";
    if (attributes & FILE_ATTRIBUTE_HIDDEN) line += "h";
    if (attributes & FILE_ATTRIBUTE_SYSTEM) line += "s";
    if (!directory_entry && !link) {
      std::uint64_t size = 0, hash = 0;
      char digits[64];
      if (content_of(base + L"\\" + path, &size, &hash))
        std::snprintf(digits, sizeof digits, "|%llu|%016llx", static_cast<unsigned long long>(size),
                      static_cast<unsigned long long>(hash));
      else
        std::snprintf(digits, sizeof digits, "|unreadable");
      line += digits;
    }
    lines->push_back(line);
    if (directory_entry) list(base, path, skipped, lines);
  } while (::FindNextFileW(find, &entry));
  ::FindClose(find);
}

// The manifest of the tree below `base`, one LF after each line.
inline std::string of(const std::wstring& base, const std::vector<std::wstring>& skipped = {}) {
  std::vector<std::string> lines;
  list(base, std::wstring(), skipped, &lines);
  std::sort(lines.begin(), lines.end());
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

}  // namespace tree_manifest
