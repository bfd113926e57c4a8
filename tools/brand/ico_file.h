#pragma once
// Icons: the images of an .ico file, and the icon group resource
// (RT_GROUP_ICON) that lists the RT_ICON resources holding them.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One image with its directory fields as the .ico file lists them.
struct icon_image {
  std::uint8_t width = 0;   // 0 means 256
  std::uint8_t height = 0;  // 0 means 256
  std::uint8_t color_count = 0;
  std::uint8_t reserved = 0;
  std::uint16_t planes = 0;
  std::uint16_t bit_count = 0;
  std::vector<std::uint8_t> data;  // a PNG file or a DIB (BITMAPINFOHEADER, pixels, mask)
};

// Limits on an .ico file: far above any application icon, low enough that
// a wrong file given by mistake is not copied into the launcher.
constexpr std::size_t max_icon_images = 64;
constexpr std::size_t max_icon_file_bytes = 16u << 20;

// The images of an .ico file, in its order, each checked: a PNG with its
// IHDR of the directory entry's size (0 is 256), or a BMP with a 40-byte
// BITMAPINFOHEADER, a height twice its width, a bit count of 1, 4, 8, 16,
// 24 or 32 and the bytes its header needs. A planes or bit-count field of 0
// is filled from the image. Throws format_error, naming the image: not an
// .ico file, no images, more than max_icon_images images or
// max_icon_file_bytes bytes, an image outside the file, of zero bytes, or
// neither such a PNG nor such a BMP.
std::vector<icon_image> read_ico_file(const std::vector<std::uint8_t>& bytes);

// An icon group entry: the image's fields and the id of its RT_ICON.
struct icon_group_entry {
  icon_image fields;  // data left empty
  std::uint32_t bytes = 0;
  std::uint16_t icon_id = 0;
};

// Reads an RT_GROUP_ICON resource. Throws format_error when malformed.
std::vector<icon_group_entry> read_icon_group(const std::vector<std::uint8_t>& bytes);

// Builds an RT_GROUP_ICON resource for images stored as RT_ICON
// resources with the given ids (one per image).
std::vector<std::uint8_t> build_icon_group(const std::vector<icon_image>& images,
                                           const std::vector<std::uint16_t>& icon_ids);

// What an image is, for display: pixel size, bit depth and format, from
// the image's own header where it has one.
struct icon_image_info {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t bit_depth = 0;
  bool png = false;
};
icon_image_info describe_icon_image(const icon_image& fields, const std::vector<std::uint8_t>& data);

