#pragma once
// The version resource (RT_VERSION, VS_VERSION_INFO): one walk over its
// untrusted bytes, which the launcher uses for one string (the failure
// box's title) and the branding tool for all of it, and the writer of a
// complete resource.
//
// The resource is a tree of nodes: wLength, wValueLength, wType, a
// NUL-terminated UTF-16 key, padding to 32 bits, the value, padding, the
// children, each 32-bit aligned. The root VS_VERSION_INFO holds the fixed
// part (VS_FIXEDFILEINFO) and the blocks StringFileInfo (string tables
// named by language and code page, "040904B0", of key and text pairs) and
// VarFileInfo (Translation: language and code page pairs).

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using binary_version = std::array<std::uint16_t, 4>;

// VS_FIXEDFILEINFO's fields; the defaults are those of the launcher's
// resource script.
struct version_fixed_info {
  binary_version file_version{};
  binary_version product_version{};
  std::uint32_t flags_mask = 0x3F;  // VS_FFI_FILEFLAGSMASK
  std::uint32_t flags = 0;
  std::uint32_t os = 0x40004;       // VOS_NT_WINDOWS32
  std::uint32_t file_type = 1;      // VFT_APP
  std::uint32_t file_subtype = 0;
  std::uint32_t date_high = 0;
  std::uint32_t date_low = 0;
};

// VS_FIXEDFILEINFO's file flags the branding tool sets.
constexpr std::uint32_t version_flag_prerelease = 0x02;
constexpr std::uint32_t version_flag_private_build = 0x08;
constexpr std::uint32_t version_flag_special_build = 0x20;

struct version_entry {
  std::u16string key;
  std::u16string value;
};

struct version_string_table {
  std::u16string key;  // language and code page in hexadecimal: "040904B0"
  std::vector<version_entry> strings;
};

struct version_info {
  std::u16string key;  // the root's, "VS_VERSION_INFO" in a well-formed resource
  bool has_fixed_info = false;
  version_fixed_info fixed;
  // Every table of every StringFileInfo block, in the order of the bytes.
  std::vector<version_string_table> string_tables;
  // Translation's pairs, each as stored: the language in the low 16 bits,
  // the code page in the high 16.
  std::vector<std::uint32_t> translations;
  // Empty when the walk found nothing wrong; else what it found first
  // ("a node overruns its parent"). What was read before that is kept.
  std::string fault;
};

// Reads a version resource. Never fails and never reads outside the
// bytes: a node that does not fit ends the list it stands in (what came
// before it is kept, the rest of that list is skipped, and `fault` says
// so); a text value runs to its NUL or to its node's end, whatever
// wValueLength claims, since writers disagree on whether it counts bytes
// or characters. A fixed part with a wrong signature is left out, with a
// fault.
version_info read_version_info(const std::uint8_t* data, std::size_t size);

// The string `name` of the first string table that holds it, as UTF-16
// code units (one per wchar_t, so that this also builds where wchar_t is
// wider). Empty when no table holds it or the bytes are malformed before
// it. This is how the launcher titles its failure box.
std::wstring version_string(const unsigned char* data, std::size_t size, const std::wstring& name);

// The value of `key` in a table, or nullptr.
const std::u16string* find_version_string(const version_string_table& table, const std::u16string& key);

// Sets `key` in a table: in its place when the table holds it, else added
// at the end.
void set_version_string(version_string_table& table, const std::u16string& key, const std::u16string& value);

// Removes `key` from a table, if it holds it.
void erase_version_string(version_string_table& table, const std::u16string& key);

// The most UTF-16 code units one text of a string table may have: its
// node, with the longest of the keys, must fit in 16 bits.
constexpr std::size_t version_text_max_units = 32000;

// A complete VS_VERSION_INFO: the fixed part, StringFileInfo with every
// table of `info` in order (left out when there is none), VarFileInfo with
// its translations (left out when there are none). Throws format_error
// naming the text when a text or the whole resource would pass the
// format's 16-bit lengths.
std::vector<std::uint8_t> build_version_info(const version_info& info);
