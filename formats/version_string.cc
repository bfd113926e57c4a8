#include "formats/version_resource.h"

#include "formats/byte_cursor.h"
#include "formats/version_walk.h"

namespace {

// Finds the first string named `name`, comparing keys in place: the
// launcher's lookup keeps nothing of the resource but the one text.
struct lookup_walker {
  const byte_cursor& bytes;
  const std::wstring& name;
  std::wstring found;

  void fault_root() {}
  void fault(const version_node&) {}
  void root(const version_node&) {}
  void table(const version_node&) {}
  void translation(const version_node&) {}
  bool string(const version_node& node) {
    if (node.key_units != name.size()) return true;
    for (std::size_t i = 0; i < name.size(); ++i)
      if (bytes.u16(node.key_at + 2 * i, "a version key") != static_cast<std::uint16_t>(name[i])) return true;
    // The text runs to its NUL or its node's end.
    for (std::size_t at = node.value_start; node.end - at >= 2; at += 2) {
      const std::uint16_t unit = bytes.u16(at, "a version text");
      if (unit == 0) break;
      found += static_cast<wchar_t>(unit);
    }
    return false;
  }
};

}  // namespace

std::wstring version_string(const unsigned char* data, std::size_t size, const std::wstring& name) {
  const byte_cursor bytes(data, size);
  lookup_walker walker{bytes, name, std::wstring()};
  walk_version_resource(bytes, walker);
  return walker.found;
}
