/*
 * Builds small PE32+ executables, resource lists and .ico files in memory, so that tests can feed
 * known bytes to the readers and writers. make_test_pe first fixes its sections, because the
 * headers quote their addresses and sizes, then lays out headers and section data in one growing
 * buffer and fills in the totals last. launcher_like_resources supplies a resource list that can
 * be passed to it, and make_ico combines a directory with images from icon_image_bytes. The
 * functions share no changing state, and the offsets in test_pe.h must match the header layout
 * written here.
 */
#include "test_pe.h"

#include "formats/byte_writer.h"
#include "ico_file.h"
#include "formats/launcher_options.h"
#include "formats/version_resource.h"

namespace test_pe {
namespace {

// Section data is padded to this in the file, while addresses advance by section_alignment: the
// 0x300 bytes of .text take 0x400 in the file and 0x1000 in memory.
constexpr std::uint32_t file_alignment = 0x200;
constexpr std::uint32_t section_alignment = 0x1000;

struct test_section {
  const char* name;
  std::uint32_t rva;
  std::vector<std::uint8_t> data;
  std::uint32_t characteristics;
};

// Writes into header room that must already exist and be zero, since the zeros pad the name and
// stand for the fields not set. The name field has 8 bytes; the longest name used here has 6.
void write_section_header(std::vector<std::uint8_t>& out, std::size_t at, const test_section& section,
                          std::uint32_t raw_pointer) {
  for (std::size_t i = 0; section.name[i] != '\0'; ++i) out[at + i] = static_cast<std::uint8_t>(section.name[i]);
  // The virtual size is the exact length, the raw size below is rounded up: 0x300 against 0x400
  // for .text.
  put_u32(out, at + 8, static_cast<std::uint32_t>(section.data.size()));
  put_u32(out, at + 12, section.rva);
  put_u32(out, at + 16, static_cast<std::uint32_t>(align_up(section.data.size(), file_alignment)));
  put_u32(out, at + 20, raw_pointer);
  put_u32(out, at + 36, section.characteristics);
}

}  // namespace

std::vector<std::uint8_t> icon_image_bytes(const test_icon_image& image, std::uint8_t fill) {
  const std::uint32_t size = image.size == 0 ? 256 : image.size;
  std::vector<std::uint8_t> out;
  if (image.png) {
    const std::uint8_t head[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    out.assign(head, head + sizeof head);
    // PNG stores numbers big-endian, unlike the rest of this file, so a size of 16 becomes 00 00
    // 00 10.
    for (std::uint32_t value : {size, size})
      for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
    for (int byte : {8, 6, 0, 0, 0}) out.push_back(static_cast<std::uint8_t>(byte));  // 8 bits per channel, RGBA
  } else {
    append_u32(out, 40);
    append_u32(out, size);
    // An icon's bitmap header counts the colour rows and the mask rows together, hence twice the
    // height.
    append_u32(out, size * 2);
    append_u16(out, 1);
    append_u16(out, 32);
    // Zeroes the remaining header fields first, so that `fill` starts only at the pixels.
    out.resize(40, 0);
    // Four bytes per pixel, then a mask of one bit per pixel with rows padded to 4 bytes. Size 16
    // gives 40 + 1024 + 16 * 4 = 1128 bytes.
    out.resize(40 + size * size * 4 + size * ((size + 31) / 32 * 4), fill);
  }
  if (out.size() < image.bytes) out.resize(image.bytes, fill);
  return out;
}

// The leading :: reaches the global writer; without it these wrappers would call themselves.
void put_u16(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint16_t value) { ::put_u16(bytes, at, value); }
void put_u32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) { ::put_u32(bytes, at, value); }
std::uint32_t get_u32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  // The top byte is widened to unsigned before the shift, so a value of 0x80 or more doesn't land
  // in an int's sign bit. at() throws when the four bytes run past the end.
  return bytes.at(at) | bytes.at(at + 1) << 8 | bytes.at(at + 2) << 16 | std::uint32_t{bytes.at(at + 3)} << 24;
}

std::vector<std::uint8_t> make_test_pe(const std::vector<pe_resource>& resources, const test_pe_layout& layout) {
  std::vector<test_section> sections;
  std::vector<std::uint8_t> code(0x300);
  for (std::size_t i = 0; i < code.size(); ++i) code[i] = static_cast<std::uint8_t>(i * 7 + 1);
  sections.push_back({".text", 0x1000, code, 0x60000020});
  // Data entries in the tree hold RVAs, so the address given to the builder must equal the
  // section's own.
  sections.push_back({".rsrc", 0x2000, build_resource_section(resources, 0x2000), 0x40000040});
  if (layout.reloc_after_resources) {
    // The next free page after the resources: 0x1234 bytes of them round up to 0x2000, which puts
    // .reloc at 0x4000.
    const std::uint32_t rva = static_cast<std::uint32_t>(0x2000 + align_up(sections[1].data.size(), section_alignment));
    sections.push_back({".reloc", rva, std::vector<std::uint8_t>(12, 0xAB), 0x42000040});
  }

  // The header room is also the file offset of .text. With the default 0x400, .rsrc follows at
  // 0x800, an offset resource_tree_test.cc relies on. Three section headers end at 0x148 + 3 * 40
  // = 0x1C0, so the room can't be smaller than that.
  std::vector<std::uint8_t> out(layout.section_table_room, 0);
  out[0] = 'M', out[1] = 'Z';
  put_u32(out, 0x3C, pe_offset);
  put_u32(out, pe_offset, 0x00004550);
  put_u16(out, coff_offset, 0x8664);
  put_u16(out, coff_offset + 2, static_cast<std::uint16_t>(sections.size()));
  // 112 fixed bytes plus 16 directories of 8 bytes; section_table in test_pe.h counts on the same
  // 240.
  put_u16(out, coff_offset + 16, 240);
  put_u16(out, coff_offset + 18, 0x0022);
  put_u16(out, optional_offset, 0x20B);
  put_u32(out, optional_offset + 8, 0);  // SizeOfInitializedData, summed below
  put_u32(out, optional_offset + 16, 0x1000);
  put_u32(out, optional_offset + 32, section_alignment);
  put_u32(out, optional_offset + 36, file_alignment);
  put_u32(out, optional_offset + 60, layout.section_table_room);
  put_u16(out, optional_offset + 68, 2);
  put_u32(out, optional_offset + 108, 16);
  // Directory 2 is the resource table, at 2 * 8 bytes into the directories; the relocations below
  // are directory 5, at 40.
  put_u32(out, optional_offset + 112 + 16, sections[1].rva);
  put_u32(out, optional_offset + 112 + 20, static_cast<std::uint32_t>(sections[1].data.size()));
  if (layout.reloc_after_resources && layout.reloc_directory) {
    // The directory starts 4 bytes into the section, so it can be matched to .reloc by range but
    // not by equal start addresses.
    put_u32(out, optional_offset + 112 + 40, sections[2].rva + 4);  // the base relocations, inside .reloc
    put_u32(out, optional_offset + 112 + 44, 8);
  }

  std::uint32_t initialized = 0, image_end = 0;
  for (std::size_t i = 0; i < sections.size(); ++i) {
    // Taken before the data is appended. It stays aligned because the header room is a multiple of
    // 0x200 and each pass pads the end.
    const std::uint32_t raw_pointer = static_cast<std::uint32_t>(out.size());
    write_section_header(out, section_table + 40 * i, sections[i], raw_pointer);
    out.insert(out.end(), sections[i].data.begin(), sections[i].data.end());
    pad_to(out, file_alignment);
    // Section 0 is code and doesn't count as initialized data; the others count with their
    // padding.
    if (i > 0) initialized += static_cast<std::uint32_t>(out.size() - raw_pointer);
    // The sections are in ascending address order, so the value left by the last pass is the end
    // of the image.
    image_end = static_cast<std::uint32_t>(align_up(sections[i].rva + sections[i].data.size(), section_alignment));
  }
  put_u32(out, optional_offset + 8, initialized);
  put_u32(out, optional_offset + 56, image_end);
  return out;
}

pe_resource numbered_resource(std::uint16_t type, std::uint16_t name, std::uint16_t language,
                                  std::vector<std::uint8_t> data) {
  pe_resource resource;
  resource.type = resource_name::number(type);
  resource.name = resource_name::number(name);
  resource.language = resource_name::number(language);
  resource.data = std::move(data);
  return resource;
}

std::vector<pe_resource> launcher_like_resources() {
  std::vector<pe_resource> resources;
  std::vector<icon_image> images(2);
  images[0].width = images[0].height = 16;
  images[1].width = images[1].height = 32;
  for (icon_image& image : images) {
    image.planes = 1, image.bit_count = 32;
    // Filler rather than a real bitmap: 104 bytes of 16 for the first image, 168 bytes of 32 for
    // the second.
    image.data.assign(40 + image.width * 4u, static_cast<std::uint8_t>(image.width));
  }
  resources.push_back(numbered_resource(rt_icon, 1, 0x409, images[0].data));
  resources.push_back(numbered_resource(rt_icon, 2, 0x409, images[1].data));
  // The ids 1 and 2 must stay the names of the two rt_icon resources above, which the group refers
  // to.
  resources.push_back(numbered_resource(rt_group_icon, 1, 0x409, build_icon_group(images, {1, 2})));
  version_info info;
  info.fixed.file_version = info.fixed.product_version = {1, 0, 0, 0};
  version_string_table table{u"040904B0", {}};
  for (const char16_t* key : {u"CompanyName", u"FileDescription", u"FileVersion", u"InternalName", u"LegalCopyright",
                              u"OriginalFilename", u"ProductName", u"ProductVersion"})
    set_version_string(table, key, u"");
  set_version_string(table, u"FileVersion", u"1.0.0.0");
  set_version_string(table, u"ProductName", u"launcher");
  info.string_tables.push_back(table);
  // The language is the low word and the code page the high word, the reverse of the table key
  // 040904B0.
  info.translations = {0x04B00409u};
  resources.push_back(numbered_resource(rt_version, 1, 0x409, build_version_info(info)));
  const std::string manifest = "<assembly/>";
  resources.push_back(numbered_resource(24, 1, 0x409, std::vector<std::uint8_t>(manifest.begin(), manifest.end())));
  pe_resource options;
  options.type = resource_name::number(rt_rcdata);
  options.name = resource_name::string(u"LAUNCHER_OPTIONS");
  options.language = resource_name::number(0);
  const std::string text = canonical_launcher_options({});
  options.data.assign(text.begin(), text.end());
  resources.push_back(options);
  return resources;
}

std::vector<std::uint8_t> make_ico(const std::vector<test_icon_image>& images) {
  std::vector<std::uint8_t> out;
  append_u16(out, 0);
  append_u16(out, 1);
  append_u16(out, static_cast<std::uint16_t>(images.size()));
  std::vector<std::uint8_t> data;
  // Image data starts after the 6-byte header and 16 bytes per directory entry: 38 for two images.
  // A first image of 1128 bytes puts the second at 1166.
  std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * images.size());
  for (std::size_t i = 0; i < images.size(); ++i) {
    const test_icon_image& image = images[i];
    out.push_back(image.size), out.push_back(image.size), out.push_back(0), out.push_back(0);
    append_u16(out, 1);
    append_u16(out, 32);
    // The fill differs by position, so two images of the same kind and size still have different
    // bytes when any fill is used.
    const std::vector<std::uint8_t> bytes = icon_image_bytes(image, static_cast<std::uint8_t>(i + 1));
    append_u32(out, static_cast<std::uint32_t>(bytes.size()));
    append_u32(out, offset + static_cast<std::uint32_t>(data.size()));
    data.insert(data.end(), bytes.begin(), bytes.end());
  }
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

}  // namespace test_pe
