#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Pure text operations on wide paths. None of them touches the file system,
// so they build and run anywhere, and the tests reach every case by table.

// True for the two separators Windows accepts, '\' and '/'.
bool is_separator(wchar_t c);

// Joins a directory and a relative name: the name alone when the directory is
// empty, the two run together when the directory already ends with a
// separator, and otherwise the two with one backslash between them.
std::wstring path_join(const std::wstring& directory, const std::wstring& name);

// Length of the root at the start of a path: the root name (a drive "C:", or
// a server "\\server" when the path starts with exactly two separators) and
// the separator after it, if any. "C:\x" -> 3, "C:x" -> 2, "\x" -> 1,
// "\\srv\share" -> 6, "x" -> 0.
std::size_t root_length(const std::wstring& path);

// Lexical normal form: slashes become backslashes, each run of separators
// one backslash (the two that begin a server name stay), "." elements are
// dropped, ".." is dropped with the normal element before it, and a ".."
// right after a root backslash is dropped. A trailing separator is kept when
// any element is left. No file system access.
std::wstring normalize_lexically(const std::wstring& path);

// The elements of a lexically normal path after its root, in order. A
// trailing separator gives a last, empty element.
std::vector<std::wstring> path_elements(const std::wstring& normal_path);

// The path without its last element and without the separators in front of
// it; the root is never removed. "C:\App\x.exe" -> "C:\App", "D:\x.exe" ->
// "D:\", "x.exe" -> "".
std::wstring remove_last_element(const std::wstring& path);

// Turns a final path name as the platform reports it into the ordinary DOS
// form: "\\?\C:\..." loses the prefix, "\\?\UNC\server\..." becomes
// "\\server\...". Anything else is returned unchanged.
std::wstring strip_long_path_prefix(const std::wstring& final_path);
