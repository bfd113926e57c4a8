/*
 * Reads icon files and icon group resources, and builds such a resource from images already read.
 * The reader takes each directory entry through the shared field reader, copies out the image
 * bytes and picks the PNG or the BMP check by signature. Those checks compare the image's own
 * header with what is required of it and fill planes and bit count left at 0, so the group builder
 * can copy the fields as they stand. Describing an image for display trusts its header first and
 * falls back on the directory fields when the header is not recognised.
 */
#include "ico_file.h"

#include "formats/format_error.h"
#include "formats/byte_cursor.h"
#include "formats/byte_writer.h"

namespace {

constexpr std::uint16_t icon_type = 1;
constexpr std::size_t directory_size = 6;
constexpr std::size_t file_entry_size = 16;
// Two bytes shorter than a file entry: after the 12 shared bytes comes a 2-byte resource id in
// place of the 4-byte file offset.
constexpr std::size_t group_entry_size = 14;
const std::uint8_t png_signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// The fields both directory kinds share: the first 12 bytes of an entry.
icon_image read_entry_fields(const byte_cursor& bytes, std::size_t at) {
  icon_image image;
  image.width = bytes.u8(at, "an icon directory entry");
  image.height = bytes.u8(at + 1, "an icon directory entry");
  image.color_count = bytes.u8(at + 2, "an icon directory entry");
  image.reserved = bytes.u8(at + 3, "an icon directory entry");
  image.planes = bytes.u16(at + 4, "an icon directory entry");
  image.bit_count = bytes.u16(at + 6, "an icon directory entry");
  return image;
}

// Data shorter than the signature counts as not a PNG, so in read_ico_file it goes on to
// check_bmp, which refuses anything under 40 bytes.
bool is_png(const std::vector<std::uint8_t>& data) {
  if (data.size() < sizeof png_signature) return false;
  for (std::size_t i = 0; i < sizeof png_signature; ++i)
    if (data[i] != png_signature[i]) return false;
  return true;
}

// PNG stores its integers high byte first, while the cursor's u32 reads low byte first. The bytes
// 00 00 01 00 give 256 here.
std::uint32_t big_endian_u32(const byte_cursor& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value = (value << 8) | bytes.u8(at + i, "");
  return value;
}

// The index counts from 0 and the message from 1: index 0 with a width and height of 0 reads "icon
// image 1 (256x256 in the icon's directory)".
std::string image_name(std::size_t index, const icon_image& image) {
  const unsigned width = image.width == 0 ? 256 : image.width;
  const unsigned height = image.height == 0 ? 256 : image.height;
  return "icon image " + std::to_string(index + 1) + " (" + std::to_string(width) + "x" + std::to_string(height) +
         " in the icon's directory)";
}

// A PNG image: the signature, then IHDR as the first chunk, of the size
// the directory gives (0 there means 256). A planes or bit-count field of
// 0 is filled from IHDR, as resource compilers do.
void check_png(std::size_t index, icon_image& image) {
  const byte_cursor png(image.data);
  const std::string name = image_name(index, image);
  // 26 bytes reach through the colour type: signature (8), chunk length and type (8), width and
  // height (8), depth and colour type (2). This one test covers the reads below. An IHDR body is
  // 13 bytes long.
  if (!png.has(0, 26) || big_endian_u32(png, 8) != 13 || big_endian_u32(png, 12) != 0x49484452)  // "IHDR"
    throw format_error(name + " is a PNG without its IHDR header");
  const std::uint32_t width = big_endian_u32(png, 16), height = big_endian_u32(png, 20);
  // A directory byte cannot hold 256, so 0 stands for it; a PNG 512 pixels wide therefore matches
  // no entry.
  if (width != (image.width == 0 ? 256u : image.width) || height != (image.height == 0 ? 256u : image.height))
    throw format_error(name + " is a PNG of " + std::to_string(width) + "x" + std::to_string(height) +
                       ", not the size its directory entry gives");
  const std::uint8_t depth = png.u8(24, ""), colour = png.u8(25, "");
  // Colour type 2 is RGB, 4 grey with alpha, 6 RGBA; greyscale and palette images have one
  // channel. Depth 8 with type 6 gives 8 * 4 = 32 bits.
  const unsigned channels = colour == 2 ? 3 : colour == 4 ? 2 : colour == 6 ? 4 : 1;
  if (image.planes == 0) image.planes = 1;
  if (image.bit_count == 0) image.bit_count = static_cast<std::uint16_t>(depth * channels);
}

// A BMP image (a DIB without its file header): a 40-byte
// BITMAPINFOHEADER, a height of twice the width (the colour rows and the
// mask), a bit count Windows draws icons in, and enough bytes for the
// palette, the colour rows and the mask. A planes or bit-count field of 0
// is filled from the header.
void check_bmp(std::size_t index, icon_image& image) {
  const byte_cursor bmp(image.data);
  const std::string name = image_name(index, image);
  // The 40 bytes must be there before any field is read; the first field is the header's own size,
  // which rules out the longer V4 and V5 headers.
  if (!bmp.has(0, 40) || bmp.u32(0, "") != 40)
    throw format_error(name + " is neither a PNG nor a BMP with a 40-byte BITMAPINFOHEADER");
  const std::uint32_t width = bmp.u32(4, ""), height = bmp.u32(8, "");
  const std::uint16_t bits = bmp.u16(14, "");
  // A 32-pixel icon must state a height of 64. A negative height, which marks top-down rows, reads
  // as a huge unsigned number and fails here; the message prints it signed again.
  if (width == 0 || width > 256 || height != 2 * std::uint64_t{width})
    throw format_error(name + " is a BMP whose height (" + std::to_string(static_cast<std::int32_t>(height)) +
                       ") is not twice its width (" + std::to_string(static_cast<std::int32_t>(width)) + ")");
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
    throw format_error(name + " is a BMP of " + std::to_string(bits) + " bits per pixel (1, 4, 8, 16, 24 or 32 work)");
  const std::uint32_t colours_used = bmp.u32(32, "");
  // Palette entries take 4 bytes. A count of 0, or one at or above the maximum for the depth,
  // means the full palette: 4 bits per pixel gives 16 entries, 64 bytes.
  const std::uint64_t palette = bits <= 8 ? 4 * std::uint64_t{colours_used != 0 && colours_used < (1u << bits)
                                                                  ? colours_used : (1u << bits)}
                                          : 0;
  const std::uint64_t rows = width;  // the colour rows; the mask has as many
  // Rows are padded to 4 bytes, and the mask has 1 bit per pixel. For 32x32 at 4 bits: 40 + 64 +
  // 32 * 16 + 32 * 4 = 744 bytes.
  const std::uint64_t needed = 40 + palette + rows * ((std::uint64_t{width} * bits + 31) / 32 * 4) +
                               rows * ((std::uint64_t{width} + 31) / 32 * 4);
  // Bytes beyond the needed size are accepted and stay in the data.
  if (needed > image.data.size())
    throw format_error(name + " is a BMP of " + std::to_string(image.data.size()) + " bytes; its header needs " +
                       std::to_string(needed));
  if (image.planes == 0) image.planes = 1;
  if (image.bit_count == 0) image.bit_count = bits;
}

}  // namespace

std::vector<icon_image> read_ico_file(const std::vector<std::uint8_t>& bytes) {
  if (bytes.size() > max_icon_file_bytes) throw format_error("the icon file is larger than 16 MiB");
  const byte_cursor file(bytes);
  if (!file.has(0, directory_size) || file.u16(0, "") != 0 || file.u16(2, "") != icon_type)
    throw format_error("not an .ico file (no icon directory header)");
  const std::uint16_t count = file.u16(4, "");
  if (count == 0) throw format_error("the icon file holds no images");
  if (count > max_icon_images) throw format_error("the icon file holds more than 64 images");
  // Checking the whole directory at once keeps the entry reads in the loop within the file.
  if (!file.has(directory_size, std::uint64_t{count} * file_entry_size))
    throw format_error("not an .ico file (its directory is truncated)");
  std::vector<icon_image> images;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = directory_size + i * file_entry_size;
    icon_image image = read_entry_fields(file, at);
    const std::uint32_t size = file.u32(at + 8, "");
    const std::uint32_t offset = file.u32(at + 12, "");
    if (size == 0) throw format_error("icon image " + std::to_string(i + 1) + " has no bytes");
    // The range is tested before the copy so that the error names the image. Entries may point at
    // the same bytes; each then gets its own copy.
    if (!file.has(offset, size)) throw format_error("icon image " + std::to_string(i + 1) + " lies outside the file");
    image.data = file.bytes(offset, size, "");
    // The signature decides, not the directory entry, which has no field for the format.
    if (is_png(image.data))
      check_png(i, image);
    else
      check_bmp(i, image);
    images.push_back(std::move(image));
  }
  return images;
}

// Undoes build_icon_group, except that the image bytes are not in the group: only their length and
// the id come back. A count of 0 gives an empty list, where read_ico_file throws.
std::vector<icon_group_entry> read_icon_group(const std::vector<std::uint8_t>& bytes) {
  const byte_cursor group(bytes);
  if (!group.has(0, directory_size) || group.u16(2, "") != icon_type)
    throw format_error("the icon group resource is malformed");
  const std::uint16_t count = group.u16(4, "");
  if (!group.has(directory_size, std::uint64_t{count} * group_entry_size))
    throw format_error("the icon group resource is truncated");
  std::vector<icon_group_entry> entries;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = directory_size + i * group_entry_size;
    icon_group_entry entry;
    entry.fields = read_entry_fields(group, at);
    entry.bytes = group.u32(at + 8, "");
    entry.icon_id = group.u16(at + 12, "");
    entries.push_back(entry);
  }
  return entries;
}

// Needs at least as many ids as images, in the same order; a missing one makes at() throw
// std::out_of_range. The count is stored in 16 bits, which the 64-image limit of read_ico_file
// stays far below.
std::vector<std::uint8_t> build_icon_group(const std::vector<icon_image>& images,
                                           const std::vector<std::uint16_t>& icon_ids) {
  std::vector<std::uint8_t> out;
  append_u16(out, 0);
  append_u16(out, icon_type);
  append_u16(out, static_cast<std::uint16_t>(images.size()));
  for (std::size_t i = 0; i < images.size(); ++i) {
    const icon_image& image = images[i];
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

// Does not validate: data whose header is too short or of another kind leaves the directory's
// values in place.
icon_image_info describe_icon_image(const icon_image& fields, const std::vector<std::uint8_t>& data) {
  icon_image_info info;
  info.width = fields.width == 0 ? 256 : fields.width;
  info.height = fields.height == 0 ? 256 : fields.height;
  info.bit_depth = fields.bit_count;
  info.png = is_png(data);
  const byte_cursor image(data);
  // The same four letters as in check_png, but read low byte first, hence the reversed constant.
  // Having bytes 16 to 25 implies that bytes 12 to 15 exist.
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
    // A stored height of 64 describes a 32-pixel image followed by its 32 mask rows.
    info.height = image.u32(8, "") / 2;
    info.bit_depth = image.u16(14, "");
  }
  return info;
}

