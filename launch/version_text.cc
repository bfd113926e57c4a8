#include "launch/version_text.h"

namespace {

// One node of the version resource: wLength, wValueLength, wType, the key
// (UTF-16, NUL-terminated), padding to 32 bits, the value, padding, the
// children. Offsets are from the start of the resource, whose nodes are
// 32-bit aligned.
struct version_node {
  std::size_t end = 0;             // one past the node's last byte
  std::wstring key;
  std::size_t value_start = 0;
  std::size_t children_start = 0;  // first child, or `end`
};

unsigned read_u16(const unsigned char* data, std::size_t at) {
  return static_cast<unsigned>(data[at]) | static_cast<unsigned>(data[at + 1]) << 8;
}

std::size_t align4(std::size_t offset) { return (offset + 3) & ~static_cast<std::size_t>(3); }

// Reads the node at `at`, which must end by `limit` (<= size). False when
// it does not fit or its key is not terminated inside it.
bool read_node(const unsigned char* data, std::size_t limit, std::size_t at, version_node& node) {
  if (at > limit || limit - at < 6) return false;
  std::size_t length = read_u16(data, at);
  if (length < 6 || length > limit - at) return false;
  node.end = at + length;
  std::size_t value_length = read_u16(data, at + 2);
  bool text = read_u16(data, at + 4) == 1;

  node.key.clear();
  std::size_t cursor = at + 6;
  for (;;) {
    if (node.end - cursor < 2) return false;
    wchar_t c = static_cast<wchar_t>(read_u16(data, cursor));
    cursor += 2;
    if (c == 0) break;
    node.key += c;
  }
  // A text value's length counts UTF-16 units, a binary one's bytes.
  std::size_t value_bytes = text ? value_length * 2 : value_length;
  node.value_start = align4(cursor) < node.end ? align4(cursor) : node.end;
  std::size_t value_end = value_bytes < node.end - node.value_start ? node.value_start + value_bytes : node.end;
  node.children_start = align4(value_end) < node.end ? align4(value_end) : node.end;
  return true;
}

// The text at `at`, up to its NUL or `end`.
std::wstring read_text(const unsigned char* data, std::size_t at, std::size_t end) {
  std::wstring text;
  for (; end - at >= 2; at += 2) {
    wchar_t c = static_cast<wchar_t>(read_u16(data, at));
    if (c == 0) break;
    text += c;
  }
  return text;
}

// Finds the child of `parent` whose key is `key`, or for an empty key
// visits every child; `visit` returns true to stop.
template <typename Visit>
bool each_child(const unsigned char* data, const version_node& parent, Visit visit) {
  std::size_t at = parent.children_start;
  version_node child;
  while (at < parent.end && read_node(data, parent.end, at, child)) {
    if (visit(child)) return true;
    at = align4(child.end);
  }
  return false;
}

}  // namespace

std::wstring version_string(const unsigned char* data, std::size_t size, const std::wstring& name) {
  version_node root;
  if (data == nullptr || !read_node(data, size, 0, root)) return std::wstring();
  std::wstring found;
  each_child(data, root, [&](const version_node& block) {
    if (block.key != L"StringFileInfo") return false;
    return each_child(data, block, [&](const version_node& table) {
      return each_child(data, table, [&](const version_node& entry) {
        if (entry.key != name) return false;
        found = read_text(data, entry.value_start, entry.end);
        return true;
      });
    });
  });
  return found;
}
