#pragma once
// Small, hand-made 64-bit executables for the tests: a DOS header, the PE
// headers, a code section and a resource section holding given resources,
// optionally followed by a relocation section as mingw links it.

#include <cstdint>
#include <string>
#include <vector>

#include "resource_tree.h"

namespace test_pe {

struct test_pe_layout {
  bool reloc_after_resources = true;  // mingw's order: .rsrc, then .reloc
  bool reloc_directory = true;        // false: the section after .rsrc is named by no directory
  std::uint32_t section_table_room = 0x400;  // SizeOfHeaders; 0x200 leaves no room for a section
};

std::vector<std::uint8_t> make_test_pe(const std::vector<pe_resource>& resources,
                                       const test_pe_layout& layout = {});

// Offsets in the hand-made file, for tests that corrupt it.
constexpr std::size_t pe_offset = 0x40;
constexpr std::size_t coff_offset = pe_offset + 4;
constexpr std::size_t optional_offset = coff_offset + 20;
constexpr std::size_t section_table = optional_offset + 240;

// A resource with a numeric type, name and language.
pe_resource numbered_resource(std::uint16_t type, std::uint16_t name, std::uint16_t language,
                                  std::vector<std::uint8_t> data);

// The resources the built launcher carries, in miniature: an icon group of
// two BMP images, a version resource, the manifest and the options text.
std::vector<pe_resource> launcher_like_resources();

// A minimal .ico file with these images (each: size byte, 0 for 256; PNG
// or 32-bit BMP; at least `bytes` long, longer when its header needs it).
struct test_icon_image {
  std::uint8_t size;
  bool png;
  std::size_t bytes;
};
std::vector<std::uint8_t> make_ico(const std::vector<test_icon_image>& images);

// One such image's bytes: a PNG signature and IHDR, or a BITMAPINFOHEADER
// and its rows, then `fill` bytes.
std::vector<std::uint8_t> icon_image_bytes(const test_icon_image& image, std::uint8_t fill);

void put_u16(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint16_t value);
void put_u32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value);
std::uint32_t get_u32(const std::vector<std::uint8_t>& bytes, std::size_t at);

}  // namespace test_pe
