/*
 * Builds a version resource from the leaves up, because a node's length is known only once its
 * children are serialised. Strings are packed into tables, tables into StringFileInfo, and that
 * block and the translations into the root, with node_bytes laying out each level. It reports a
 * node that outgrows its 16-bit length by returning false, and the callers turn that into a
 * format_error suited to the level.
 */
#include "formats/version_resource.h"

#include "formats/byte_writer.h"
#include "formats/format_error.h"

namespace {

constexpr std::uint32_t fixed_signature = 0xFEEF04BD;
constexpr std::size_t fixed_size = 52;
constexpr std::size_t max_node_size = 0xFFFF;

std::size_t align4(std::size_t offset) { return (offset + 3) & ~static_cast<std::size_t>(3); }

// Serialises one node with its children, each starting on a 4-byte
// boundary as VerQueryValueW expects; wLength leaves out the padding
// after the node itself. False when it would pass 16 bits.
bool node_bytes(const std::u16string& key, const std::vector<std::uint8_t>& value, std::uint16_t value_length,
                bool text, const std::vector<std::vector<std::uint8_t>>& children, std::vector<std::uint8_t>& out) {
  // Clearing comes before `value` and `children` are read, so `out` must not be one of them.
  out.clear();
  // Holds the place of wLength, which is filled in at the end when the size is known.
  append_u16(out, 0);
  append_u16(out, value_length);
  append_u16(out, text ? 1 : 0);
  for (char16_t c : key) append_u16(out, c);
  append_u16(out, 0);
  // Offsets here count from this node's start, and stay aligned in the parent because it places
  // children on 4-byte boundaries. For "Translation", 6 + 22 + 2 = 30 bytes are padded to 32, so
  // one pair makes the node 36 long.
  pad_to(out, 4);
  out.insert(out.end(), value.begin(), value.end());
  for (const std::vector<std::uint8_t>& child : children) {
    // Padding goes in front of a child, never behind the last. After a 24-byte header, two 34-byte
    // children start at 24 and 60, and the length is 94.
    pad_to(out, 4);
    out.insert(out.end(), child.begin(), child.end());
  }
  if (out.size() > max_node_size) return false;
  put_u16(out, 0, static_cast<std::uint16_t>(out.size()));
  return true;
}

std::string narrow_key(const std::u16string& key) {
  std::string text;
  for (char16_t c : key) text += c < 0x80 ? static_cast<char>(c) : '?';
  return text;
}

std::vector<std::uint8_t> string_node(const version_entry& entry) {
  // This limit also keeps the narrowing of size() + 1 below exact. A text of 32000 units takes
  // 64002 bytes with its NUL, leaving 1533 for the header, key and padding, so a failure after
  // this test is blamed on the key.
  if (entry.value.size() > version_text_max_units)
    throw format_error(narrow_key(entry.key) + " is " + std::to_string(entry.value.size()) +
                       " UTF-16 code units long; a version text may have at most " +
                       std::to_string(version_text_max_units));
  std::vector<std::uint8_t> value;
  for (char16_t c : entry.value) append_u16(value, c);
  append_u16(value, 0);
  std::vector<std::uint8_t> out;
  // For a text node the value length counts UTF-16 units, here with the NUL: "ab" is stored as 3.
  if (!node_bytes(entry.key, value, static_cast<std::uint16_t>(entry.value.size() + 1), true, {}, out))
    throw format_error("the key " + narrow_key(entry.key) + " is too long for a version resource");
  return out;
}

// The message for a resource that grew past 16 bits: which text to shorten.
[[noreturn]] void too_long(const version_info& info, std::size_t needed) {
  // Stays null when the tables hold no entries, and the message then names no text. Among equally
  // long texts the first is named.
  const version_entry* longest = nullptr;
  for (const version_string_table& table : info.string_tables)
    for (const version_entry& entry : table.strings)
      if (longest == nullptr || entry.value.size() > longest->value.size()) longest = &entry;
  std::string message = "the version texts are too long together: the version resource would need at least " +
                        std::to_string(needed) + " bytes, and it may have at most " + std::to_string(max_node_size);
  if (longest != nullptr)
    message += "; the longest text is " + narrow_key(longest->key) + ", " + std::to_string(longest->value.size()) +
               " UTF-16 code units";
  throw format_error(message);
}

// Writes thirteen 32-bit words, 52 bytes in all. fixed_size is declared as the root's value
// length, so the two must change together, as must the offsets in read_fixed_info.
std::vector<std::uint8_t> fixed_info_bytes(const version_fixed_info& fixed) {
  std::vector<std::uint8_t> out;
  const auto join = [](std::uint16_t high, std::uint16_t low) { return (std::uint32_t{high} << 16) | low; };
  append_u32(out, fixed_signature);
  append_u32(out, 0x00010000);  // structure version 1.0
  append_u32(out, join(fixed.file_version[0], fixed.file_version[1]));
  append_u32(out, join(fixed.file_version[2], fixed.file_version[3]));
  append_u32(out, join(fixed.product_version[0], fixed.product_version[1]));
  append_u32(out, join(fixed.product_version[2], fixed.product_version[3]));
  for (std::uint32_t field : {fixed.flags_mask, fixed.flags, fixed.os, fixed.file_type, fixed.file_subtype,
                              fixed.date_high, fixed.date_low})
    append_u32(out, field);
  return out;
}

// A lower bound for the message: it leaves out the enclosing node's header and key. Those take at
// least 8 bytes, more than the up to 3 counted here for padding after the last part, which
// node_bytes does not write.
std::size_t total_size(const std::vector<std::vector<std::uint8_t>>& parts) {
  std::size_t size = 0;
  for (const std::vector<std::uint8_t>& part : parts) size += align4(part.size());
  return size;
}

}  // namespace

std::vector<std::uint8_t> build_version_info(const version_info& info) {
  std::vector<std::vector<std::uint8_t>> blocks;
  // Reused as the output of successive node_bytes calls; push_back copies it before the next call
  // clears it.
  std::vector<std::uint8_t> node;
  if (!info.string_tables.empty()) {
    std::vector<std::vector<std::uint8_t>> tables;
    for (const version_string_table& table : info.string_tables) {
      std::vector<std::vector<std::uint8_t>> strings;
      for (const version_entry& entry : table.strings) strings.push_back(string_node(entry));
      if (!node_bytes(table.key, {}, 0, true, strings, node)) too_long(info, total_size(strings));
      tables.push_back(node);
    }
    if (!node_bytes(u"StringFileInfo", {}, 0, true, tables, node)) too_long(info, total_size(tables));
    blocks.push_back(node);
  }
  if (!info.translations.empty()) {
    std::vector<std::uint8_t> pairs;
    for (std::uint32_t pair : info.translations) append_u32(pairs, pair);
    std::vector<std::uint8_t> translation;
    // The size is tested before the cast, since 16384 pairs are 65536 bytes and would be narrowed
    // to 0. The || order then ensures `translation` is complete before VarFileInfo wraps it.
    if (pairs.size() > max_node_size || !node_bytes(u"Translation", pairs, static_cast<std::uint16_t>(pairs.size()),
                                                    false, {}, translation) ||
        !node_bytes(u"VarFileInfo", {}, 0, true, {translation}, node))
      throw format_error("the version resource has too many translations");
    blocks.push_back(node);
  }
  // The root's key is this literal and the fixed part is written from info.fixed in any case;
  // info.key and has_fixed_info are not consulted.
  if (!node_bytes(u"VS_VERSION_INFO", fixed_info_bytes(info.fixed), static_cast<std::uint16_t>(fixed_size), false,
                  blocks, node))
    too_long(info, total_size(blocks));
  return node;
}
