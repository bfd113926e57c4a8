// An .ico file gives all its images, PNG ones included, byte for byte;
// every way of not being a usable .ico file has its own message.

#include "ico_file.h"

#include <gtest/gtest.h>

#include <string>

#include "test_pe.h"

namespace {

using brand_test::make_ico;

std::string error_of(const std::vector<std::uint8_t>& bytes) {
  try {
    brand::read_ico_file(bytes);
  } catch (const brand::Error& error) {
    return error.what();
  }
  return "(no error)";
}

TEST(IcoFile, ReadsEveryImageWithItsFields) {
  const std::vector<std::uint8_t> file = make_ico({{0, true, 300}, {32, false, 200}});
  const std::vector<brand::IconImage> images = brand::read_ico_file(file);
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(images[0].width, 0);
  EXPECT_EQ(images[0].bit_count, 32);
  EXPECT_EQ(images[0].data, std::vector<std::uint8_t>(file.begin() + 38, file.begin() + 338));
  EXPECT_EQ(images[1].width, 32);
  EXPECT_EQ(images[1].data, std::vector<std::uint8_t>(file.begin() + 338, file.end()));
  EXPECT_TRUE(brand::describe_icon_image(images[0], images[0].data).png);
  EXPECT_FALSE(brand::describe_icon_image(images[1], images[1].data).png);
}

TEST(IcoFile, RefusesWhatIsNotAUsableIcon) {
  std::vector<std::uint8_t> cursor_file = make_ico({{16, false, 40}});
  cursor_file[2] = 2;  // a cursor, not an icon
  std::vector<std::uint8_t> outside = make_ico({{16, false, 40}});
  brand_test::put_u32(outside, 6 + 12, 0xFFFFFFF0u);
  std::vector<std::uint8_t> truncated = make_ico({{16, false, 40}, {32, false, 40}});
  truncated.resize(20);
  const struct {
    std::vector<std::uint8_t> bytes;
    const char* message;
  } cases[] = {
      {{}, "not an .ico file (no icon directory header)"},
      {{'G', 'I', 'F', '8', '9', 'a', 0, 0}, "not an .ico file (no icon directory header)"},
      {cursor_file, "not an .ico file (no icon directory header)"},
      {make_ico({}), "the icon file holds no images"},
      {make_ico(std::vector<brand_test::TestIconImage>(65, {16, false, 8})), "the icon file holds more than 64 images"},
      {make_ico({{16, false, 0}}), "icon image 1 has no bytes"},
      {outside, "icon image 1 lies outside the file"},
      {truncated, "not an .ico file (its directory is truncated)"},
      {std::vector<std::uint8_t>((16u << 20) + 1, 0), "the icon file is larger than 16 MiB"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.bytes), c.message);
  EXPECT_EQ(brand::read_ico_file(make_ico(std::vector<brand_test::TestIconImage>(64, {16, false, 8}))).size(), 64u);
}

TEST(IconGroup, ListsTheImagesUnderTheirIds) {
  std::vector<brand::IconImage> images = brand::read_ico_file(make_ico({{0, true, 300}, {48, false, 100}}));
  const std::vector<brand::IconGroupEntry> group = brand::read_icon_group(brand::build_icon_group(images, {7, 9}));
  ASSERT_EQ(group.size(), 2u);
  EXPECT_EQ(group[0].icon_id, 7);
  EXPECT_EQ(group[0].bytes, 300u);
  EXPECT_EQ(group[1].icon_id, 9);
  EXPECT_EQ(group[1].fields.width, 48);
  EXPECT_EQ(group[1].fields.bit_count, 32);
  EXPECT_THROW(brand::read_icon_group({0, 0, 1, 0, 5, 0}), brand::Error);
}

}  // namespace
