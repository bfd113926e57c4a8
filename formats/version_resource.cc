/*
 * Turns the bytes of a version resource into a version_info and edits the string tables of such a
 * model. read_version_info lends one cursor and one result to a walker, and the walk calls back
 * for the root first, then for each table ahead of its strings. The callbacks share that result
 * and add to it as they run, so their order matters. A fault leaves a message beside whatever was
 * already gathered.
 */
#include "formats/version_resource.h"

#include "formats/byte_cursor.h"
#include "formats/version_walk.h"

namespace {

constexpr std::uint32_t fixed_signature = 0xFEEF04BD;
constexpr std::size_t fixed_size = 52;

// The text at `at`, up to its NUL or `end`.
std::u16string read_text(const byte_cursor& bytes, std::size_t at, std::size_t end) {
  std::u16string text;
  // The subtraction is unsigned, so `at` must not start past `end`. Stepping by 2 only while 2
  // bytes remain keeps it so: 5 bytes give at most two units, and the odd one is ignored.
  for (; end - at >= 2; at += 2) {
    const char16_t unit = bytes.u16(at, "a version text");
    if (unit == 0) break;
    text += unit;
  }
  return text;
}

std::u16string key_of(const byte_cursor& bytes, const version_node& node) {
  return read_text(bytes, node.key_at, node.key_at + 2 * node.key_units);
}

std::string narrow(const std::u16string& text) {
  std::string narrow;
  for (char16_t c : text) narrow += c < 0x80 ? static_cast<char>(c) : '?';
  return narrow;
}

// Builds the whole model as the walk goes.
struct model_walker {
  const byte_cursor& bytes;
  version_info& info;

  void fault_root() {
    info.fault = bytes.size() == 0 ? "the resource is empty" : "the root node has a wrong length or an unterminated key";
  }
  void fault(const version_node& parent) {
    // The first message wins, including a signature fault that root() recorded before any child
    // was visited.
    if (info.fault.empty())
      info.fault = "a node inside \"" + narrow(key_of(bytes, parent)) + "\" has a wrong length or an unterminated key";
  }
  void root(const version_node& node) {
    info.key = key_of(bytes, node);
    read_fixed_info(node);
  }
  void table(const version_node& node) { info.string_tables.push_back(version_string_table{key_of(bytes, node), {}}); }
  bool string(const version_node& node) {
    // back() relies on the walk having called table() first. A node without a value has
    // value_start equal to its end and gives an empty text.
    info.string_tables.back().strings.push_back(
        version_entry{key_of(bytes, node), read_text(bytes, node.value_start, node.end)});
    return true;
  }
  void translation(const version_node& node) {
    // A remainder under 4 bytes is dropped: a 10-byte value gives two pairs.
    for (std::size_t at = node.value_start; node.value_end - at >= 4; at += 4)
      info.translations.push_back(bytes.u32(at, ""));
  }

  void read_fixed_info(const version_node& root) {
    // A shorter value leaves the defaults and has_fixed_info false, with no fault. Past this test
    // the reads below stay inside the value, the last ending at v + 52.
    if (root.value_end - root.value_start < fixed_size) return;
    const std::size_t v = root.value_start;
    if (bytes.u32(v, "") != fixed_signature) {
      if (info.fault.empty()) info.fault = "the fixed part has a wrong signature";
      return;
    }
    // The high half of each word comes first: 0x00010002 and 0x00030004 become 1, 2, 3, 4.
    const auto split = [](std::uint32_t high, std::uint32_t low) {
      return binary_version{static_cast<std::uint16_t>(high >> 16), static_cast<std::uint16_t>(high),
                            static_cast<std::uint16_t>(low >> 16), static_cast<std::uint16_t>(low)};
    };
    version_fixed_info& fixed = info.fixed;
    fixed.file_version = split(bytes.u32(v + 8, ""), bytes.u32(v + 12, ""));
    fixed.product_version = split(bytes.u32(v + 16, ""), bytes.u32(v + 20, ""));
    fixed.flags_mask = bytes.u32(v + 24, "");
    fixed.flags = bytes.u32(v + 28, "");
    fixed.os = bytes.u32(v + 32, "");
    fixed.file_type = bytes.u32(v + 36, "");
    fixed.file_subtype = bytes.u32(v + 40, "");
    fixed.date_high = bytes.u32(v + 44, "");
    fixed.date_low = bytes.u32(v + 48, "");
    info.has_fixed_info = true;
  }
};

}  // namespace

version_info read_version_info(const std::uint8_t* data, std::size_t size) {
  version_info info;
  const byte_cursor bytes(data, size);
  model_walker walker{bytes, info};
  walk_version_resource(bytes, walker);
  return info;
}

// The pointer leads into the table, so adding or erasing strings can leave it dangling. With
// duplicate keys the first one is returned.
const std::u16string* find_version_string(const version_string_table& table, const std::u16string& key) {
  for (const version_entry& entry : table.strings)
    if (entry.key == key) return &entry.value;
  return nullptr;
}

void set_version_string(version_string_table& table, const std::u16string& key, const std::u16string& value) {
  // Only the first match changes, which is also the one find_version_string returns.
  for (version_entry& entry : table.strings)
    if (entry.key == key) {
      entry.value = value;
      return;
    }
  table.strings.push_back(version_entry{key, value});
}

void erase_version_string(version_string_table& table, const std::u16string& key) {
  std::vector<version_entry>& strings = table.strings;
  // erase() returns the entry after the removed one, so adjacent duplicates are not skipped and
  // all of them go.
  for (auto entry = strings.begin(); entry != strings.end();)
    entry = entry->key == key ? strings.erase(entry) : entry + 1;
}

