/*
 * Reads the node tree of a VS_VERSION_INFO resource into a flat VersionInfo, and builds a new tree
 * from one. Reading goes top down: read_node decodes one node, read_children steps through
 * siblings, and a VersionReader carries the result and the node count through the walk. Building
 * goes bottom up, because a node's length covers its children: node_bytes takes them already
 * serialised. The two are not mirror images, since building writes a fixed set of strings and one
 * translation whatever else was read.
 */
#include "version_resource.h"

#include <cstddef>

#include "brand_error.h"
#include "byte_cursor.h"
#include "byte_writer.h"
#include "utf_text.h"

namespace brand {

const char* const kVersionStringKeys[8] = {"CompanyName",    "FileDescription",  "FileVersion", "InternalName",
                                           "LegalCopyright", "OriginalFilename", "ProductName", "ProductVersion"};

namespace {

constexpr std::uint32_t kFixedSignature = 0xFEEF04BD;
constexpr std::size_t kFixedSize = 52;
constexpr int kMaxDepth = 4;  // root, StringFileInfo, string table, string
// Bounds the work on one resource; strings, tables and the nodes stepped over count together.
constexpr std::size_t kMaxNodes = 4096;

// One node of the tree: wLength, wValueLength, wType, a NUL-terminated
// UTF-16 key, padding to 4, the value, padding to 4, then the children.
struct Node {
  // The offsets below are relative to the node's first byte; callers add the node's own position.
  std::u16string key;
  std::size_t value_at = 0;    // offset of the value inside the node
  std::size_t value_size = 0;  // bytes, clipped to the node
  std::size_t children_at = 0;
  std::size_t length = 0;
};

// Decodes the header, key and value range of the node at `at`, without reading its children. The
// length is checked against the whole resource only, so a caller walking children must also check
// it against the parent.
Node read_node(const ByteCursor& bytes, std::size_t at) {
  Node node;
  node.length = bytes.u16(at, "a version resource node");
  const std::uint16_t value_length = bytes.u16(at + 2, "a version resource node");
  const std::uint16_t type = bytes.u16(at + 4, "a version resource node");
  // Six bytes are the three header fields. The minimum also makes the sibling loops advance, as
  // they step by this length.
  if (node.length < 6 || !bytes.has(at, node.length)) throw Error("a version resource node has a wrong length");
  const ByteCursor inside = bytes.sub(at, node.length, "");
  std::size_t offset = 6;
  for (;;) {
    const std::uint16_t unit = inside.u16(offset, "a version resource key");
    offset += 2;
    if (unit == 0) break;
    node.key += static_cast<char16_t>(unit);
  }
  // The key VS_VERSION_INFO with its terminator takes 32 bytes after the 6 of the header, so it
  // ends at 38 and the value starts at 40.
  node.value_at = static_cast<std::size_t>(align_up(offset, 4));
  // Text values count UTF-16 units, binary ones bytes; writers disagree
  // on which, so the value is clipped to the node.
  const std::size_t wanted = type == 1 ? std::size_t{value_length} * 2 : value_length;
  // Padding can carry value_at past the end, as in a node of 38 bytes whose value would start at
  // 40. Without the first test the subtraction would wrap to a huge size.
  node.value_size = node.value_at >= node.length ? 0 : std::min(wanted, node.length - node.value_at);
  // May also lie past the node's end; the loops over children then stop at once.
  node.children_at = static_cast<std::size_t>(align_up(node.value_at + node.value_size, 4));
  return node;
}

// Takes the text up to its first NUL or the end of the clipped value, whichever comes first. An
// odd last byte is ignored.
std::string read_text_value(const ByteCursor& bytes, std::size_t at, const Node& node) {
  std::u16string text;
  for (std::size_t i = 0; i + 1 < node.value_size; i += 2) {
    const std::uint16_t unit = bytes.u16(at + node.value_at + i, "");
    if (unit == 0) break;
    text += static_cast<char16_t>(unit);
  }
  return utf16_to_utf8(text);
}

// Refers to the cursor without owning it, so the cursor must outlive the reader.
struct VersionReader {
  const ByteCursor& bytes;
  VersionInfo info;
  // Set by the first table; from then on only a 040904B0 table is taken.
  bool have_table = false;
  std::size_t nodes = 0;
};

void read_children(VersionReader& reader, std::size_t at, const Node& node, int depth);

void read_fixed_info(VersionReader& reader, std::size_t at, const Node& node) {
  // A missing or short fixed part is no error: the defaults of VersionInfo stay. One of full size
  // must carry the signature.
  if (node.value_size < kFixedSize) return;
  const std::size_t v = at + node.value_at;
  const ByteCursor& b = reader.bytes;
  if (b.u32(v, "") != kFixedSignature) throw Error("the version resource's fixed part has a wrong signature");
  // Each 32-bit field holds two parts, the more significant in the upper half: 0x00010002 and
  // 0x00030004 give {1, 2, 3, 4}.
  const auto split = [](std::uint32_t high, std::uint32_t low) {
    return BinaryVersion{static_cast<std::uint16_t>(high >> 16), static_cast<std::uint16_t>(high),
                         static_cast<std::uint16_t>(low >> 16), static_cast<std::uint16_t>(low)};
  };
  // The field at v + 4, the structure version, is not kept.
  reader.info.file_version = split(b.u32(v + 8, ""), b.u32(v + 12, ""));
  reader.info.product_version = split(b.u32(v + 16, ""), b.u32(v + 20, ""));
  reader.info.flags_mask = b.u32(v + 24, "");
  reader.info.flags = b.u32(v + 28, "");
  reader.info.os = b.u32(v + 32, "");
  reader.info.file_type = b.u32(v + 36, "");
  reader.info.file_subtype = b.u32(v + 40, "");
  reader.info.date_high = b.u32(v + 44, "");
  reader.info.date_low = b.u32(v + 48, "");
}

// A string table: its strings replace those read so far only when it is
// the first table or the U.S. English Unicode one.
void read_string_table(VersionReader& reader, std::size_t at, const Node& table) {
  const std::u16string preferred = u"040904B0";
  // Hexadecimal letters may come in either case, so 040904b0 must match too.
  std::u16string upper = table.key;
  for (char16_t& c : upper)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
  if (reader.have_table && upper != preferred) return;
  reader.have_table = true;
  // Tables are not merged: strings found only in the earlier table are lost when the preferred one
  // replaces it.
  reader.info.strings.clear();
  // Fewer than six bytes left cannot hold a header and are taken as the end.
  for (std::size_t child = at + table.children_at; child + 6 <= at + table.length;) {
    if (++reader.nodes > kMaxNodes) throw Error("the version resource has too many nodes");
    const Node string = read_node(reader.bytes, child);
    // read_node accepts any length that fits the resource, so a string reaching into the next
    // table is caught here.
    if (child + string.length > at + table.length) throw Error("a version resource node overruns its parent");
    reader.info.strings.emplace_back(utf16_to_utf8(string.key), read_text_value(reader.bytes, child, string));
    child = static_cast<std::size_t>(align_up(child + string.length, 4));
  }
}

// At depth 0 the node is the root and only StringFileInfo is entered; at depth 1 its children are
// the string tables. Other nodes, such as VarFileInfo, have their header and length checked and
// are stepped over.
void read_children(VersionReader& reader, std::size_t at, const Node& node, int depth) {
  if (depth >= kMaxDepth) throw Error("the version resource is nested too deeply");
  for (std::size_t child = at + node.children_at; child + 6 <= at + node.length;) {
    if (++reader.nodes > kMaxNodes) throw Error("the version resource has too many nodes");
    const Node inner = read_node(reader.bytes, child);
    if (child + inner.length > at + node.length) throw Error("a version resource node overruns its parent");
    if (depth == 1 && node.key == u"StringFileInfo")
      read_string_table(reader, child, inner);
    else if (depth == 0 && inner.key == u"StringFileInfo")
      read_children(reader, child, inner, depth + 1);
    child = static_cast<std::size_t>(align_up(child + inner.length, 4));
  }
}

// Serialises one node with its children, each starting on a 4-byte
// boundary as VerQueryValueW expects; wLength leaves out the padding
// after the node itself.
std::vector<std::uint8_t> node_bytes(const std::u16string& key, const std::vector<std::uint8_t>& value,
                                     std::uint16_t value_length, bool text,
                                     const std::vector<std::vector<std::uint8_t>>& children) {
  std::vector<std::uint8_t> out;
  // Holds the place of the length, which is known only once the children are in.
  append_u16(out, 0);
  // Given by the caller because the unit differs: UTF-16 units with the terminator for text, bytes
  // for binary data.
  append_u16(out, value_length);
  append_u16(out, text ? 1 : 0);
  for (char16_t c : key) append_u16(out, c);
  append_u16(out, 0);
  pad_to(out, 4);
  out.insert(out.end(), value.begin(), value.end());
  for (const std::vector<std::uint8_t>& child : children) {
    // Padding goes before each child, not after it, so the last one adds none to this node's
    // length. Offsets aligned within a child stay aligned, as it starts on a multiple of 4 here.
    pad_to(out, 4);
    out.insert(out.end(), child.begin(), child.end());
  }
  // The length field has 16 bits. Since a parent contains its children, the check on the root
  // limits all texts together.
  if (out.size() > 0xFFFF) throw Error("the version texts are too long");
  put_u16(out, 0, static_cast<std::uint16_t>(out.size()));
  return out;
}

// For FileVersion "1.0" the header and key take 30 bytes, padded to 32; the text adds four units,
// so the node is 40 bytes long with a value length of 4.
std::vector<std::uint8_t> string_node(const std::string& key, const std::string& value) {
  const std::u16string text = utf8_to_utf16(value);
  std::vector<std::uint8_t> bytes;
  for (char16_t c : text) append_u16(bytes, c);
  append_u16(bytes, 0);
  // The cast cannot cut off a count unnoticed: a text that long makes the node exceed 0xFFFF
  // bytes, and node_bytes throws.
  return node_bytes(utf8_to_utf16(key), bytes, static_cast<std::uint16_t>(text.size() + 1), true, {});
}

// Thirteen fields of four bytes make up kFixedSize. Their order must match the offsets in
// read_fixed_info.
std::vector<std::uint8_t> fixed_info_bytes(const VersionInfo& info) {
  std::vector<std::uint8_t> out;
  const auto join = [](std::uint16_t high, std::uint16_t low) { return (std::uint32_t{high} << 16) | low; };
  append_u32(out, kFixedSignature);
  append_u32(out, 0x00010000);  // structure version 1.0
  append_u32(out, join(info.file_version[0], info.file_version[1]));
  append_u32(out, join(info.file_version[2], info.file_version[3]));
  append_u32(out, join(info.product_version[0], info.product_version[1]));
  append_u32(out, join(info.product_version[2], info.product_version[3]));
  for (std::uint32_t field : {info.flags_mask, info.flags, info.os, info.file_type, info.file_subtype,
                              info.date_high, info.date_low})
    append_u32(out, field);
  return out;
}

}  // namespace

// A missing key and an empty value look the same to the caller.
std::string version_string(const VersionInfo& info, const std::string& key) {
  for (const auto& [name, value] : info.strings)
    if (name == key) return value;
  return "";
}

// Changes the first entry with this key, the one version_string finds, or appends a new one. A key
// outside kVersionStringKeys is stored but not written by build_version_info.
void set_version_string(VersionInfo& info, const std::string& key, const std::string& value) {
  for (auto& [name, old] : info.strings)
    if (name == key) {
      old = value;
      return;
    }
  info.strings.emplace_back(key, value);
}

VersionInfo read_version_info(const std::vector<std::uint8_t>& bytes) {
  const ByteCursor cursor(bytes);
  VersionReader reader{cursor, {}, false, 0};
  const Node root = read_node(cursor, 0);
  if (root.key != u"VS_VERSION_INFO") throw Error("the version resource does not start with VS_VERSION_INFO");
  read_fixed_info(reader, 0, root);
  read_children(reader, 0, root, 0);
  return reader.info;
}

std::vector<std::uint8_t> build_version_info(const VersionInfo& info) {
  std::vector<std::vector<std::uint8_t>> strings;
  // A key that info lacks is still written, with an empty text.
  for (const char* key : kVersionStringKeys) strings.push_back(string_node(key, version_string(info, key)));
  const std::vector<std::uint8_t> table = node_bytes(u"040904B0", {}, 0, true, strings);
  const std::vector<std::uint8_t> string_file_info = node_bytes(u"StringFileInfo", {}, 0, true, {table});
  std::vector<std::uint8_t> translation;
  // Language and code page must name the same table as the key 040904B0 above, where 04B0 is 1200:
  // programs look up the strings by this pair.
  append_u16(translation, 0x0409);  // U.S. English
  append_u16(translation, 1200);    // Unicode
  const std::vector<std::uint8_t> var = node_bytes(u"Translation", translation, 4, false, {});
  const std::vector<std::uint8_t> var_file_info = node_bytes(u"VarFileInfo", {}, 0, true, {var});
  return node_bytes(u"VS_VERSION_INFO", fixed_info_bytes(info), static_cast<std::uint16_t>(kFixedSize), false,
                    {string_file_info, var_file_info});
}

BinaryVersion parse_version(const std::string& text) {
  const std::string wrong = "\"" + text + "\" is not one to four numbers of 0 to 65535 separated by dots";
  BinaryVersion version{};
  std::size_t part = 0, digits = 0;
  std::uint32_t value = 0;
  // Runs one step past the last character, so the end of the text closes the last number as a dot
  // does.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '.') {
      // No digits covers an empty text, "1..2" and "1."; the second test refuses a fifth number.
      if (digits == 0 || part == 4) throw Error(wrong);
      version[part++] = static_cast<std::uint16_t>(value);
      value = 0, digits = 0;
    } else if (text[i] >= '0' && text[i] <= '9') {
      value = value * 10 + static_cast<std::uint32_t>(text[i] - '0');
      if (++digits > 5 || value > 65535) throw Error(wrong);
    } else {
      throw Error(wrong);
    }
  }
  return version;
}

std::string format_version(const BinaryVersion& version) {
  return std::to_string(version[0]) + "." + std::to_string(version[1]) + "." + std::to_string(version[2]) + "." +
         std::to_string(version[3]);
}

}  // namespace brand
