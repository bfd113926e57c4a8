// The resource section is written in the format's order and reads back to
// the same resources; crafted trees (loops, wrong depth, offsets outside
// the section, too many entries) are refused.

#include "resource_tree.h"

#include <gtest/gtest.h>

#include "formats/byte_cursor.h"
#include "test_pe.h"

namespace {

using test_pe::make_test_pe;
using test_pe::numbered_resource;

pe_resource named(std::uint16_t type, std::u16string name, std::vector<std::uint8_t> data) {
  pe_resource resource = numbered_resource(type, 0, 0, std::move(data));
  resource.name = resource_name::string(std::move(name));
  return resource;
}

std::string error_of(const std::vector<std::uint8_t>& file) {
  try {
    read_resources(read_pe_image(file));
  } catch (const format_error& error) {
    return error.what();
  }
  return "(no error)";
}

TEST(ResourceTree, WritesNamedEntriesFirstSortedThenIdsAscending) {
  const std::vector<pe_resource> resources = {
      numbered_resource(10, 9, 0, {1}), named(10, u"ZETA", {2}), numbered_resource(10, 2, 0, {3}),
      named(10, u"ALPHA", {4}),         numbered_resource(3, 5, 0x409, {5, 5}), numbered_resource(3, 5, 0, {6})};
  const std::vector<pe_resource> read = read_resources(read_pe_image(make_test_pe(resources)));
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> order;
  for (const pe_resource& r : read) {
    std::string key = std::to_string(r.type.id) + "/" + (r.name.is_string ? std::string(r.name.text.begin(), r.name.text.end()) : std::to_string(r.name.id)) + "/" + std::to_string(r.language.id);
    order.emplace_back(key, r.data);
  }
  const std::vector<std::pair<std::string, std::vector<std::uint8_t>>> expected = {
      {"3/5/0", {6}}, {"3/5/1033", {5, 5}}, {"10/ALPHA/0", {4}}, {"10/ZETA/0", {2}}, {"10/2/0", {3}}, {"10/9/0", {1}}};
  EXPECT_EQ(order, expected);
}

TEST(ResourceTree, PlacesDataWhereTheDataEntriesPoint) {
  const std::vector<pe_resource> resources = {numbered_resource(10, 1, 0, {1, 2, 3}), named(10, u"N", {4, 5})};
  const std::vector<std::uint8_t> section = build_resource_section(resources, 0x5000);
  const byte_cursor cursor(section);
  // root -> type 10 -> "N" first; its language table -> data entry.
  const std::uint32_t names = cursor.u32(16 + 4, "") & 0x7FFFFFFF;
  EXPECT_EQ(cursor.u16(names + 12, ""), 1);  // one named entry
  EXPECT_EQ(cursor.u16(names + 14, ""), 1);  // one numbered entry
  const std::uint32_t languages = cursor.u32(names + 16 + 4, "") & 0x7FFFFFFF;
  const std::uint32_t entry = cursor.u32(languages + 16 + 4, "");
  const std::uint32_t rva = cursor.u32(entry, "");
  EXPECT_EQ(rva % 8, 0u);
  EXPECT_EQ(cursor.u32(entry + 4, ""), 2u);
  EXPECT_EQ(cursor.bytes(rva - 0x5000, 2, ""), (std::vector<std::uint8_t>{4, 5}));
  EXPECT_THROW(build_resource_section({resources[0], resources[0]}, 0x5000), format_error);
}

// The resource section of the hand-made file starts at file offset 0x800.
constexpr std::size_t rsrc = 0x800;

TEST(ResourceTree, RefusesCraftedTrees) {
  const std::vector<std::uint8_t> good = make_test_pe({numbered_resource(10, 1, 0, {1, 2, 3})});
  // Layout: root table at 0 (entry at 16), type table at 24 (entry at 40),
  // name table at 48 (entry at 64), data entry at 72.
  std::vector<std::uint8_t> loop = good;
  test_pe::put_u32(loop, rsrc + 44, 0x80000000u);  // the name level points back at the root
  std::vector<std::uint8_t> shallow = good;
  test_pe::put_u32(shallow, rsrc + 44, 72);  // data where a table must be
  std::vector<std::uint8_t> deep = good;
  test_pe::put_u32(deep, rsrc + 68, 0x80000000u | 24);  // a table where data must be
  std::vector<std::uint8_t> outside = good;
  test_pe::put_u32(outside, rsrc + 20, 0x80000000u | 0x7FFFFF00u);
  std::vector<std::uint8_t> data_outside = good;
  test_pe::put_u32(data_outside, rsrc + 72 + 4, 0x100000);
  std::vector<std::uint8_t> many = good;
  test_pe::put_u16(many, rsrc + 14, 0xFFFF);
  test_pe::put_u16(many, rsrc + 12, 0xFFFF);
  std::vector<std::uint8_t> big_id = good;
  test_pe::put_u32(big_id, rsrc + 16, 0x12345);
  const struct {
    std::vector<std::uint8_t> file;
    const char* message;
  } cases[] = {
      {loop, "a resource directory table is reached twice"},
      {shallow, "the resource tree is not three levels deep (type, name, language)"},
      {deep, "the resource tree is not three levels deep (type, name, language)"},
      {outside, "a resource directory table lies outside the data"},
      {data_outside, "a resource's data lies outside the file's section data"},
      {many, "more than 10000 resource directory entries"},
      {big_id, "a resource id above 65535"},
  };
  EXPECT_EQ(error_of(good), "(no error)");
  for (const auto& c : cases) EXPECT_EQ(error_of(c.file), c.message);
}

}  // namespace
