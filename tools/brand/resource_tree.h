#pragma once
// The resource directory of an executable as a flat list of resources
// (type, name, language -> data), read from the image and written back as
// a complete resource section.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pe_image.h"

// A directory entry's key: a number or a UTF-16 string.
struct resource_name {
  bool is_string = false;
  std::uint16_t id = 0;
  std::u16string text;

  static resource_name number(std::uint16_t value) { return resource_name{false, value, {}}; }
  static resource_name string(std::u16string value) { return resource_name{true, 0, std::move(value)}; }
  bool operator==(const resource_name& other) const {
    return is_string == other.is_string && (is_string ? text == other.text : id == other.id);
  }
  bool operator!=(const resource_name& other) const { return !(*this == other); }
};

// The order the format requires inside one directory table: named entries
// first, sorted by their UTF-16 code units, then numbered ones ascending.
bool resource_name_less(const resource_name& a, const resource_name& b);

struct pe_resource {
  resource_name type;
  resource_name name;
  resource_name language;
  std::uint32_t code_page = 0;
  std::vector<std::uint8_t> data;
};

// pe_resource types the tool works with.
constexpr std::uint16_t rt_icon = 3;
constexpr std::uint16_t rt_rcdata = 10;
constexpr std::uint16_t rt_group_icon = 14;
constexpr std::uint16_t rt_version = 16;

// Limits on what the reader accepts: no real executable comes near them,
// and they bound the work a crafted tree can cause.
constexpr std::size_t max_resource_entries = 10000;
constexpr std::uint64_t max_resource_bytes = 256u << 20;

// Every resource of the image, in the order of its directory. Throws
// format_error on a malformed tree: an offset outside the section, a tree
// deeper or shallower than type/name/language, a directory reached twice,
// more than the limits above.
std::vector<pe_resource> read_resources(const pe_image& image);

// Sorts resources into the order build_resource_section writes them (and
// Windows looks them up in): by type, name, then language, each in the
// order of resource_name_less. Stable.
void sort_resources(std::vector<pe_resource>& resources);

// The bytes of a resource section at virtual address rva holding exactly
// these resources: directory tables, data entries, names, then the data,
// entries in the format's order. Throws format_error on two resources with
// the same type, name and language.
std::vector<std::uint8_t> build_resource_section(const std::vector<pe_resource>& resources, std::uint32_t rva);

