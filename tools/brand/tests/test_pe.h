#pragma once
// Small, hand-made 64-bit executables for the tests: a DOS header, the PE
// headers, a code section and a resource section holding given resources,
// optionally followed by a relocation section as mingw links it.

#include <cstdint>
#include <string>
#include <vector>

#include "resource_tree.h"

namespace brand_test {

struct TestPeLayout {
  bool reloc_after_resources = true;  // mingw's order: .rsrc, then .reloc
  std::uint32_t section_table_room = 0x400;  // SizeOfHeaders; 0x200 leaves no room for a section
};

std::vector<std::uint8_t> make_test_pe(const std::vector<brand::Resource>& resources,
                                       const TestPeLayout& layout = {});

// Offsets in the hand-made file, for tests that corrupt it.
constexpr std::size_t kPeOffset = 0x40;
constexpr std::size_t kCoffOffset = kPeOffset + 4;
constexpr std::size_t kOptionalOffset = kCoffOffset + 20;
constexpr std::size_t kSectionTable = kOptionalOffset + 240;

// A resource with a numeric type, name and language.
brand::Resource numbered_resource(std::uint16_t type, std::uint16_t name, std::uint16_t language,
                                  std::vector<std::uint8_t> data);

// The resources the built launcher carries, in miniature: an icon group of
// two BMP images, a version resource, the manifest and the options text.
std::vector<brand::Resource> launcher_like_resources();

// A minimal .ico file with these images (each: size byte, PNG or not).
struct TestIconImage {
  std::uint8_t size;
  bool png;
  std::size_t bytes;
};
std::vector<std::uint8_t> make_ico(const std::vector<TestIconImage>& images);

void put_u16(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint16_t value);
void put_u32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value);
std::uint32_t get_u32(const std::vector<std::uint8_t>& bytes, std::size_t at);

}  // namespace brand_test
