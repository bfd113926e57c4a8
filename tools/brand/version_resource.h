#pragma once
// The version resource (RT_VERSION, VS_VERSION_INFO): read from an
// executable, and built complete for the branded one.

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace brand {

using BinaryVersion = std::array<std::uint16_t, 4>;

struct VersionInfo {
  BinaryVersion file_version{};
  BinaryVersion product_version{};
  // VS_FIXEDFILEINFO's other fields; the defaults are those of the
  // launcher's resource script.
  std::uint32_t flags_mask = 0x3F;
  std::uint32_t flags = 0;
  std::uint32_t os = 0x40004;  // VOS_NT_WINDOWS32
  std::uint32_t file_type = 1;  // VFT_APP
  std::uint32_t file_subtype = 0;
  std::uint32_t date_high = 0;
  std::uint32_t date_low = 0;
  // Key and value, UTF-8, in the order read.
  std::vector<std::pair<std::string, std::string>> strings;
};

// The keys the tool writes, in the order it writes them.
extern const char* const kVersionStringKeys[8];

// The value of a string, or "" when there is none.
std::string version_string(const VersionInfo& info, const std::string& key);
void set_version_string(VersionInfo& info, const std::string& key, const std::string& value);

// Reads a VS_VERSION_INFO resource: the fixed part and the strings of its
// first string table (the U.S. English Unicode one, 040904B0, when there
// are several). Throws brand::Error when malformed.
VersionInfo read_version_info(const std::vector<std::uint8_t>& bytes);

// A complete VS_VERSION_INFO: the fixed part, one string table 040904B0
// with the eight keys of kVersionStringKeys, and the translation
// 0x0409/1200. Throws brand::Error when a text is not valid UTF-8.
std::vector<std::uint8_t> build_version_info(const VersionInfo& info);

// "1.2.3" -> {1, 2, 3, 0}. Throws brand::Error unless the text is one to
// four numbers of 0-65535 separated by dots.
BinaryVersion parse_version(const std::string& text);

std::string format_version(const BinaryVersion& version);

}  // namespace brand
