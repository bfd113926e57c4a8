#pragma once
// The one walk over a version resource's untrusted bytes, shared by the
// launcher's lookup of one string (version_string.cc) and the branding
// tool's reading of all of it (version_resource.cc). A template over what
// is done with each node, so that the launcher's lookup compares keys in
// place and keeps nothing: it allocates nothing and stays small.
//
// Rules: a node must fit in its parent (its wLength at least 6 and within
// the parent) and its key must end with a NUL inside it; a node that does
// not fit ends the list it stands in (fewer than 6 bytes left are
// padding, anything more is reported as a fault). Values are clipped to
// their node. Every read is checked against the bytes first.

#include <cstddef>
#include <cstdint>

#include "formats/byte_cursor.h"

// One node, located: offsets are from the start of the resource.
struct version_node {
  std::size_t end = 0;  // one past the node's last byte
  std::size_t key_at = 0;
  std::size_t key_units = 0;  // without the NUL
  std::size_t value_start = 0;
  std::size_t value_end = 0;       // as wValueLength says, clipped to the node
  std::size_t children_start = 0;  // first child, or `end`
};

inline std::size_t version_align4(std::size_t offset) { return (offset + 3) & ~static_cast<std::size_t>(3); }

// Reads the node at `at`, which must end by `limit` (<= the data's size).
// False when it does not fit or its key is not terminated inside it.
inline bool read_version_node(const byte_cursor& bytes, std::size_t limit, std::size_t at, version_node& node) {
  if (at > limit || limit - at < 6) return false;
  const std::size_t length = bytes.u16(at, "a version node");
  if (length < 6 || length > limit - at) return false;
  node.end = at + length;
  const std::size_t value_length = bytes.u16(at + 2, "a version node");
  const bool text = bytes.u16(at + 4, "a version node") == 1;
  node.key_at = at + 6;
  std::size_t cursor = node.key_at;
  for (;;) {
    if (node.end - cursor < 2) return false;
    const std::uint16_t unit = bytes.u16(cursor, "a version key");
    cursor += 2;
    if (unit == 0) break;
  }
  node.key_units = (cursor - 2 - node.key_at) / 2;
  // A text value's length counts UTF-16 units, a binary one's bytes.
  const std::size_t value_bytes = text ? value_length * 2 : value_length;
  const std::size_t value_start = version_align4(cursor);
  node.value_start = value_start < node.end ? value_start : node.end;
  node.value_end = value_bytes < node.end - node.value_start ? node.value_start + value_bytes : node.end;
  const std::size_t children_start = version_align4(node.value_end);
  node.children_start = children_start < node.end ? children_start : node.end;
  return true;
}

// True when the node's key is exactly `key` (ASCII), compared in place.
inline bool version_key_is(const byte_cursor& bytes, const version_node& node, const char* key) {
  std::size_t i = 0;
  for (; key[i] != '\0'; ++i)
    if (i >= node.key_units || bytes.u16(node.key_at + 2 * i, "a version key") != static_cast<unsigned char>(key[i]))
      return false;
  return i == node.key_units;
}

// Calls visit(child) for each child of `parent` in order; a child that
// does not fit ends the list, and fault(parent) is called when more than
// padding is left.
template <typename Visit, typename Fault>
void each_version_child(const byte_cursor& bytes, const version_node& parent, Visit visit, Fault fault) {
  std::size_t at = parent.children_start;
  version_node child;
  while (at < parent.end) {
    if (!read_version_node(bytes, parent.end, at, child)) {
      if (parent.end - at >= 6) fault(parent);
      return;
    }
    visit(child);
    at = version_align4(child.end);
  }
}

// Walks the resource: the root, then each StringFileInfo's tables with
// their strings and each VarFileInfo's Translation, in the order of the
// bytes. The walker has root(node), table(node), string(node) (false
// stops the walk), translation(node) and fault(parent node); a root that
// does not fit calls nothing but fault_root().
template <typename Walker>
void walk_version_resource(const byte_cursor& bytes, Walker& walker) {
  version_node root;
  if (!read_version_node(bytes, bytes.size(), 0, root)) {
    walker.fault_root();
    return;
  }
  walker.root(root);
  bool stopped = false;
  const auto fault = [&](const version_node& parent) { walker.fault(parent); };
  each_version_child(bytes, root, [&](const version_node& block) {
    if (stopped) return;
    if (version_key_is(bytes, block, "StringFileInfo")) {
      each_version_child(bytes, block, [&](const version_node& table) {
        if (stopped) return;
        walker.table(table);
        each_version_child(bytes, table, [&](const version_node& entry) {
          if (!stopped && !walker.string(entry)) stopped = true;
        }, fault);
      }, fault);
    } else if (version_key_is(bytes, block, "VarFileInfo")) {
      each_version_child(bytes, block, [&](const version_node& var) {
        if (!stopped && version_key_is(bytes, var, "Translation")) walker.translation(var);
      }, fault);
    }
  }, fault);
}
