// An .ico file gives all its images, PNG ones included, byte for byte;
// every way of not being a usable .ico file has its own message.

#include "ico_file.h"

#include <gtest/gtest.h>

#include <string>

#include "test_pe.h"

namespace {

using test_pe::make_ico;

// Turns the outcome into text so that a table of cases can compare it. Only format_error is
// caught: any other exception escapes and fails the test, which means a refusal has to be of that
// type.
std::string error_of(const std::vector<std::uint8_t>& bytes) {
  try {
    read_ico_file(bytes);
  } catch (const format_error& error) {
    return error.what();
  }
  return "(no error)";
}

std::size_t get_u32_at(const std::vector<std::uint8_t>& bytes, std::size_t at) { return test_pe::get_u32(bytes, at); }

TEST(IcoFile, ReadsEveryImageWithItsFields) {
  const std::vector<std::uint8_t> file = make_ico({{0, true, 300}, {32, false, 200}});
  const std::vector<icon_image> images = read_ico_file(file);
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(images[0].width, 0);
  EXPECT_EQ(images[0].bit_count, 32);
  // The directory takes 6 bytes plus 16 for each entry, so with two images the data starts at 6 +
  // 32 = 38. The first image is 300 bytes long and ends at 338, where the second begins.
  EXPECT_EQ(images[0].data, std::vector<std::uint8_t>(file.begin() + 38, file.begin() + 338));
  EXPECT_EQ(images[1].width, 32);
  EXPECT_EQ(images[1].data, std::vector<std::uint8_t>(file.begin() + 338, file.end()));
  EXPECT_TRUE(describe_icon_image(images[0], images[0].data).png);
  EXPECT_FALSE(describe_icon_image(images[1], images[1].data).png);
}

// Each case spoils one thing in an otherwise usable file and expects the message for it, so the
// order of the checks matters as well.
TEST(IcoFile, RefusesWhatIsNotAUsableIcon) {
  std::vector<std::uint8_t> cursor_file = make_ico({{16, false, 40}});
  cursor_file[2] = 2;  // a cursor, not an icon
  std::vector<std::uint8_t> outside = make_ico({{16, false, 40}});
  // The offset of the first image, at byte 12 of its entry. It is close enough to 2^32 that offset
  // plus size wraps round in 32 bits, so a plain sum would seem to lie inside the file.
  test_pe::put_u32(outside, 6 + 12, 0xFFFFFFF0u);
  std::vector<std::uint8_t> truncated = make_ico({{16, false, 40}, {32, false, 40}});
  // Two entries need 6 + 32 = 38 bytes. At 20 the header still promises two images but not even
  // the first entry is complete.
  truncated.resize(20);
  std::vector<std::uint8_t> empty_image = make_ico({{16, false, 40}});
  // Sets the size field, at byte 8 of the entry, to 0 while the image's data stays in the file.
  test_pe::put_u32(empty_image, 6 + 8, 0);
  const struct {
    std::vector<std::uint8_t> bytes;
    const char* message;
  } cases[] = {
      {{}, "not an .ico file (no icon directory header)"},
      {{'G', 'I', 'F', '8', '9', 'a', 0, 0}, "not an .ico file (no icon directory header)"},
      {cursor_file, "not an .ico file (no icon directory header)"},
      {make_ico({}), "the icon file holds no images"},
      {make_ico(std::vector<test_pe::test_icon_image>(65, {16, false, 8})), "the icon file holds more than 64 images"},
      {empty_image, "icon image 1 has no bytes"},
      {outside, "icon image 1 lies outside the file"},
      {truncated, "not an .ico file (its directory is truncated)"},
      {std::vector<std::uint8_t>((16u << 20) + 1, 0), "the icon file is larger than 16 MiB"},
  };
  // The last case is one byte over 16 MiB and all zeros. It has no valid header either, so its
  // message shows that the size is tested first.
  for (const auto& c : cases) EXPECT_EQ(error_of(c.bytes), c.message);
  // The other side of the limit: 64 images are accepted, 65 are not.
  EXPECT_EQ(read_ico_file(make_ico(std::vector<test_pe::test_icon_image>(64, {16, false, 8}))).size(), 64u);
}

// Each image is checked as the shell will read it, and named when it is
// refused; a planes or bit-count field of 0 is filled from the image.
TEST(IcoFile, ChecksEachImageAndFillsZeroFields) {
  // The second image of a two-image file, changed by `damage`.
  const auto with_second = [](test_pe::test_icon_image second, void (*damage)(std::vector<std::uint8_t>&)) {
    std::vector<std::uint8_t> file = make_ico({{16, false, 0}, second});
    // Reads the second entry's data offset: 6 bytes of header, 16 of the first entry, then 12 into
    // the second.
    const std::size_t at = get_u32_at(file, 6 + 16 + 12);
    std::vector<std::uint8_t> image(file.begin() + static_cast<std::ptrdiff_t>(at), file.end());
    damage(image);
    file.resize(at);
    file.insert(file.end(), image.begin(), image.end());
    // The damage may change the image's length, so the entry's size field is written anew.
    // Otherwise the file would be refused for its directory and never reach the check under test.
    test_pe::put_u32(file, 6 + 16 + 8, static_cast<std::uint32_t>(image.size()));
    return file;
  };
  // Offsets within a PNG: the chunk name IHDR is at 12 and the big-endian width at 16, so 2 in
  // byte 18 makes 512. Within a BMP header: the header size is at 0, the height at 8 and the bit
  // count at 14. The height covers pixels and mask, so 32x32 has 64 there. The full size is 40 +
  // 4096 + 128 = 4264.
  const struct {
    std::vector<std::uint8_t> file;
    const char* message;
  } cases[] = {
      {with_second({32, true, 0}, [](std::vector<std::uint8_t>& png) { png[12] = 'X'; }),
       "icon image 2 (32x32 in the icon's directory) is a PNG without its IHDR header"},
      {with_second({32, true, 0}, [](std::vector<std::uint8_t>& png) { png.resize(20); }),
       "icon image 2 (32x32 in the icon's directory) is a PNG without its IHDR header"},
      {with_second({0, true, 0}, [](std::vector<std::uint8_t>& png) { png[18] = 0x02; }),
       "icon image 2 (256x256 in the icon's directory) is a PNG of 512x256, not the size its directory entry gives"},
      {with_second({32, false, 0}, [](std::vector<std::uint8_t>& bmp) { bmp[0] = 108; }),
       "icon image 2 (32x32 in the icon's directory) is neither a PNG nor a BMP with a 40-byte BITMAPINFOHEADER"},
      {with_second({32, false, 0}, [](std::vector<std::uint8_t>& bmp) { bmp[8] = 32; }),
       "icon image 2 (32x32 in the icon's directory) is a BMP whose height (32) is not twice its width (32)"},
      {with_second({32, false, 0}, [](std::vector<std::uint8_t>& bmp) { bmp[14] = 12; }),
       "icon image 2 (32x32 in the icon's directory) is a BMP of 12 bits per pixel (1, 4, 8, 16, 24 or 32 work)"},
      {with_second({32, false, 0}, [](std::vector<std::uint8_t>& bmp) { bmp.resize(bmp.size() - 1); }),
       "icon image 2 (32x32 in the icon's directory) is a BMP of 4263 bytes; its header needs 4264"},
      {with_second({32, false, 0}, [](std::vector<std::uint8_t>& bmp) { bmp.assign(20, 'x'); }),
       "icon image 2 (32x32 in the icon's directory) is neither a PNG nor a BMP with a 40-byte BITMAPINFOHEADER"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.file), c.message);

  // Planes and bit count 0 in the directory, as some icon editors write them.
  std::vector<std::uint8_t> zeros = make_ico({{0, true, 0}, {32, false, 0}});
  // One 32-bit write clears two 16-bit fields, the planes at byte 4 of the entry and the bit count
  // at 6.
  for (std::size_t entry = 0; entry < 2; ++entry) test_pe::put_u32(zeros, 6 + 16 * entry + 4, 0);
  const std::vector<icon_image> images = read_ico_file(zeros);
  EXPECT_EQ(images[0].planes, 1);
  EXPECT_EQ(images[0].bit_count, 32) << "8 bits per channel, RGBA";
  EXPECT_EQ(images[1].planes, 1);
  EXPECT_EQ(images[1].bit_count, 32);
}

TEST(IconGroup, ListsTheImagesUnderTheirIds) {
  std::vector<icon_image> images = read_ico_file(make_ico({{0, true, 300}, {48, false, 100}}));
  const std::vector<icon_group_entry> group = read_icon_group(build_icon_group(images, {7, 9}));
  ASSERT_EQ(group.size(), 2u);
  EXPECT_EQ(group[0].icon_id, 7);
  EXPECT_EQ(group[0].bytes, 300u);
  EXPECT_EQ(group[1].icon_id, 9);
  EXPECT_EQ(group[1].fields.width, 48);
  EXPECT_EQ(group[1].fields.bit_count, 32);
  // The header announces five images and then ends, so the reader must check the count against the
  // bytes it has.
  EXPECT_THROW(read_icon_group({0, 0, 1, 0, 5, 0}), format_error);
}

}  // namespace
