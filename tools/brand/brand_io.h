#pragma once
// Whole-file reading and the all-or-nothing write of the output.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace brand {

// The whole file, at most max_bytes. Throws brand::Error ("cannot read
// the file", "larger than ...").
std::vector<std::uint8_t> read_file(const std::string& path, std::size_t max_bytes);

// Writes bytes to a temporary file beside path, then renames it over path,
// so that path is either left as it was or holds all of bytes. Throws
// brand::Error; the temporary file is removed on failure.
void write_file_replacing(const std::string& path, const std::vector<std::uint8_t>& bytes);

// The last component of a path, separated by '/' or (as on Windows) '\'.
std::string file_name_of(const std::string& path);

}  // namespace brand
