#include "ico_file.h"

#include "brand_error.h"
#include "byte_cursor.h"
#include "byte_writer.h"

namespace brand {
namespace {

constexpr std::uint16_t kIconType = 1;
constexpr std::size_t kDirectorySize = 6;
constexpr std::size_t kFileEntrySize = 16;
constexpr std::size_t kGroupEntrySize = 14;
const std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// The fields both directory kinds share: the first 12 bytes of an entry.
IconImage read_entry_fields(const ByteCursor& bytes, std::size_t at) {
  IconImage image;
  image.width = bytes.u8(at, "an icon directory entry");
  image.height = bytes.u8(at + 1, "an icon directory entry");
  image.color_count = bytes.u8(at + 2, "an icon directory entry");
  image.reserved = bytes.u8(at + 3, "an icon directory entry");
  image.planes = bytes.u16(at + 4, "an icon directory entry");
  image.bit_count = bytes.u16(at + 6, "an icon directory entry");
  return image;
}

bool is_png(const std::vector<std::uint8_t>& data) {
  if (data.size() < sizeof kPngSignature) return false;
  for (std::size_t i = 0; i < sizeof kPngSignature; ++i)
    if (data[i] != kPngSignature[i]) return false;
  return true;
}

std::uint32_t big_endian_u32(const ByteCursor& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value = (value << 8) | bytes.u8(at + i, "");
  return value;
}

}  // namespace

std::vector<IconImage> read_ico_file(const std::vector<std::uint8_t>& bytes) {
  if (bytes.size() > kMaxIconFileBytes) throw Error("the icon file is larger than 16 MiB");
  const ByteCursor file(bytes);
  if (!file.has(0, kDirectorySize) || file.u16(0, "") != 0 || file.u16(2, "") != kIconType)
    throw Error("not an .ico file (no icon directory header)");
  const std::uint16_t count = file.u16(4, "");
  if (count == 0) throw Error("the icon file holds no images");
  if (count > kMaxIconImages) throw Error("the icon file holds more than 64 images");
  if (!file.has(kDirectorySize, std::uint64_t{count} * kFileEntrySize))
    throw Error("not an .ico file (its directory is truncated)");
  std::vector<IconImage> images;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = kDirectorySize + i * kFileEntrySize;
    IconImage image = read_entry_fields(file, at);
    const std::uint32_t size = file.u32(at + 8, "");
    const std::uint32_t offset = file.u32(at + 12, "");
    if (size == 0) throw Error("icon image " + std::to_string(i + 1) + " has no bytes");
    if (!file.has(offset, size)) throw Error("icon image " + std::to_string(i + 1) + " lies outside the file");
    image.data = file.bytes(offset, size, "");
    images.push_back(std::move(image));
  }
  return images;
}

std::vector<IconGroupEntry> read_icon_group(const std::vector<std::uint8_t>& bytes) {
  const ByteCursor group(bytes);
  if (!group.has(0, kDirectorySize) || group.u16(2, "") != kIconType)
    throw Error("the icon group resource is malformed");
  const std::uint16_t count = group.u16(4, "");
  if (!group.has(kDirectorySize, std::uint64_t{count} * kGroupEntrySize))
    throw Error("the icon group resource is truncated");
  std::vector<IconGroupEntry> entries;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = kDirectorySize + i * kGroupEntrySize;
    IconGroupEntry entry;
    entry.fields = read_entry_fields(group, at);
    entry.bytes = group.u32(at + 8, "");
    entry.icon_id = group.u16(at + 12, "");
    entries.push_back(entry);
  }
  return entries;
}

std::vector<std::uint8_t> build_icon_group(const std::vector<IconImage>& images,
                                           const std::vector<std::uint16_t>& icon_ids) {
  std::vector<std::uint8_t> out;
  append_u16(out, 0);
  append_u16(out, kIconType);
  append_u16(out, static_cast<std::uint16_t>(images.size()));
  for (std::size_t i = 0; i < images.size(); ++i) {
    const IconImage& image = images[i];
    out.push_back(image.width);
    out.push_back(image.height);
    out.push_back(image.color_count);
    out.push_back(image.reserved);
    append_u16(out, image.planes);
    append_u16(out, image.bit_count);
    append_u32(out, static_cast<std::uint32_t>(image.data.size()));
    append_u16(out, icon_ids.at(i));
  }
  return out;
}

IconImageInfo describe_icon_image(const IconImage& fields, const std::vector<std::uint8_t>& data) {
  IconImageInfo info;
  info.width = fields.width == 0 ? 256 : fields.width;
  info.height = fields.height == 0 ? 256 : fields.height;
  info.bit_depth = fields.bit_count;
  info.png = is_png(data);
  const ByteCursor image(data);
  if (info.png && image.has(16, 10) && image.u32(12, "") == 0x52444849) {  // "IHDR"
    // IHDR: width, height (big-endian), bit depth per channel, colour type.
    info.width = big_endian_u32(image, 16);
    info.height = big_endian_u32(image, 20);
    const std::uint8_t depth = image.u8(24, "");
    const std::uint8_t colour = image.u8(25, "");
    const unsigned channels = colour == 2 ? 3 : colour == 4 ? 2 : colour == 6 ? 4 : 1;
    info.bit_depth = depth * channels;
  } else if (!info.png && image.has(0, 16) &&
             (image.u32(0, "") == 40 || image.u32(0, "") == 108 || image.u32(0, "") == 124)) {
    // BITMAPINFOHEADER (or its V4/V5 forms): the height counts the image
    // and its mask.
    info.width = image.u32(4, "");
    info.height = image.u32(8, "") / 2;
    info.bit_depth = image.u16(14, "");
  }
  return info;
}

}  // namespace brand
