#pragma once
// Whole-file reading, the all-or-nothing write of the output, and file
// identity.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The whole file, at most max_bytes. Throws brand_error with the system's
// reason ("cannot open the file for reading: No such file or directory")
// or the limit ("larger than ...").
std::vector<std::uint8_t> read_file(const std::string& path, std::size_t max_bytes);

// Writes bytes to a temporary file beside path, then renames it over path,
// so that path is either left as it was or holds all of bytes. The
// temporary file's name is short (".brand-XXXXXXXX.tmp" in the same
// folder), so that any output name the file system allows works. Throws
// brand_error with the system's reason; the temporary file is removed on
// failure.
void write_file_replacing(const std::string& path, const std::vector<std::uint8_t>& bytes);

// True when both paths name one existing file, whatever the names: the
// same path, a symbolic link to it, or a hard link (the same device and
// inode; on Windows, the same volume serial number and file ID). False
// when either does not exist. Throws brand_error when a file that exists
// cannot be asked.
bool same_file(const std::string& a, const std::string& b);

// The last component of a path, separated by '/' or (as on Windows) '\'.
std::string file_name_of(const std::string& path);
