// The PE reader accepts a well-formed 64-bit image and gives each way of
// being unusable its own message; the writer rebuilds the resources in
// place or in a new section, updates the headers and keeps everything else.

#include "pe_image.h"

#include <gtest/gtest.h>

#include "test_pe.h"

namespace {

using namespace brand_test;

std::string error_of(const std::vector<std::uint8_t>& file) {
  try {
    brand::read_pe_image(file);
  } catch (const brand::Error& error) {
    return error.what();
  }
  return "(no error)";
}

std::vector<std::uint8_t> sample_pe(const TestPeLayout& layout = {}) {
  return make_test_pe({numbered_resource(10, 1, 0, {1, 2, 3})}, layout);
}

std::vector<std::uint8_t> changed(std::vector<std::uint8_t> file, std::size_t at, std::uint32_t value, int width = 4) {
  if (width == 2)
    put_u16(file, at, static_cast<std::uint16_t>(value));
  else
    put_u32(file, at, value);
  return file;
}

TEST(PeImage, ReadsTheHeadersOfAWellFormedImage) {
  const brand::PeImage image = brand::read_pe_image(sample_pe());
  ASSERT_EQ(image.sections.size(), 3u);
  EXPECT_EQ(image.sections[1].name, ".rsrc");
  EXPECT_EQ(image.resources.address, 0x2000u);
  EXPECT_EQ(image.file_alignment, 0x200u);
  EXPECT_EQ(image.sections_end, image.bytes.size());
}

TEST(PeImage, NamesEachWayOfBeingUnusable) {
  const std::vector<std::uint8_t> good = sample_pe();
  std::vector<std::uint8_t> truncated_table = good;
  truncated_table.resize(kSectionTable + 50);
  put_u32(truncated_table, kOptionalOffset + 60, 0);
  const struct {
    std::vector<std::uint8_t> file;
    const char* message;
  } cases[] = {
      {{}, "not a PE file (no MZ header)"},
      {std::vector<std::uint8_t>(good.begin(), good.begin() + 63), "not a PE file (no MZ header)"},
      {changed(good, 0, 'Z', 2), "not a PE file (no MZ header)"},
      {changed(good, 0x3C, 0xFFFFFFFE), "not a PE file (no PE signature)"},
      {changed(good, kPeOffset, 0x454E), "not a PE file (no PE signature)"},
      {changed(good, 0x3C, static_cast<std::uint32_t>(good.size() - 8)), "not a PE file (no PE signature)"},
      {changed(good, kOptionalOffset, 0x10B, 2),
       "a 32-bit executable (PE32); only 64-bit (PE32+) launchers can be branded"},
      {changed(good, kOptionalOffset, 0x107, 2), "not a PE file (unknown optional header kind)"},
      {changed(good, kCoffOffset + 16, 0xFFFF, 2), "truncated or inconsistent headers: the optional header is truncated"},
      {changed(good, kCoffOffset + 16, 100, 2), "truncated or inconsistent headers: the optional header is truncated"},
      {changed(good, kOptionalOffset + 36, 0x300),
       "truncated or inconsistent headers: the section and file alignments are not powers of two with file <= section"},
      {changed(changed(good, kOptionalOffset + 32, 0x40000000), kOptionalOffset + 36, 0x20000000),
       "truncated or inconsistent headers: the file alignment is above 64 KiB"},
      {changed(good, kOptionalOffset + 60, 0x7FFFFFFF), "truncated or inconsistent headers: SizeOfHeaders is larger than the file"},
      {changed(good, kOptionalOffset + 108, 2), "no resource section"},
      {changed(good, kOptionalOffset + 112 + 16, 0), "no resource section"},
      {changed(good, kOptionalOffset + 112 + 16, 0x9000), "truncated or inconsistent headers: the resource directory lies in no section"},
      {changed(good, kCoffOffset + 2, 0, 2), "truncated or inconsistent headers: the number of sections is 0 or above 96"},
      {changed(good, kCoffOffset + 2, 97, 2), "truncated or inconsistent headers: the number of sections is 0 or above 96"},
      {truncated_table, "truncated or inconsistent headers: the section table lies outside the file"},
      {changed(good, kSectionTable + 40 + 16, 0x10000), "truncated or inconsistent headers: the data of section .rsrc lies outside the file"},
      {changed(good, kSectionTable + 40 + 20, 0xFFFFFF00u), "truncated or inconsistent headers: the data of section .rsrc lies outside the file"},
      {changed(good, kSectionTable + 40 + 20, 0x100), "truncated or inconsistent headers: the data of section .rsrc overlaps the headers"},
      {changed(changed(good, kOptionalOffset + 112 + 32, 0x1000), kOptionalOffset + 112 + 36, 0xFFFFFFF0u),
       "truncated or inconsistent headers: the certificate table lies outside the file"},
  };
  EXPECT_EQ(error_of(good), "(no error)");
  for (const auto& c : cases) EXPECT_EQ(error_of(c.file), c.message);
}

TEST(PeChecksum, FoldsCarriesSkipsItsFieldAndAddsTheLength) {
  const struct {
    std::vector<std::uint8_t> file;
    std::size_t field;
    std::uint32_t sum;
  } cases[] = {
      {{}, 0, 0},
      {{0x01, 0x00, 0x02, 0x00}, 100, 3 + 4},
      {{0xFF, 0xFF, 0x02, 0x00}, 100, 2 + 4},       // 0xFFFF + 2 carries into the low word
      {{0x05}, 100, 5 + 1},                         // an odd last byte counts as a low byte
      {{0x01, 0x00, 0xAA, 0xBB, 0xCC, 0xDD, 0x02, 0x00}, 2, 3 + 8},  // the field counts as zero
  };
  for (const auto& c : cases) EXPECT_EQ(brand::pe_checksum(c.file, c.field), c.sum);
}

std::vector<std::uint8_t> rebuild(const std::vector<std::uint8_t>& file, std::size_t content_size) {
  return brand::replace_resource_section(brand::read_pe_image(file), [&](std::uint32_t rva) {
    std::vector<std::uint8_t> content(content_size, 0x5A);
    content[0] = static_cast<std::uint8_t>(rva >> 12);
    return content;
  });
}

TEST(ReplaceResourceSection, AppendsASectionWhenAnotherFollowsTheResources) {
  const std::vector<std::uint8_t> input = sample_pe();
  const std::vector<std::uint8_t> output = rebuild(input, 0x1234);
  const brand::PeImage image = brand::read_pe_image(output);
  ASSERT_EQ(image.sections.size(), 4u);
  const brand::Section& added = image.sections[3];
  EXPECT_EQ(added.name, ".rsrc");
  EXPECT_EQ(added.virtual_address, 0x4000u);
  EXPECT_EQ(added.virtual_size, 0x1234u);
  EXPECT_EQ(added.raw_pointer, input.size());
  EXPECT_EQ(added.raw_size, 0x1400u);
  EXPECT_EQ(added.characteristics, 0x40000040u);
  EXPECT_EQ(output[added.raw_pointer], 0x4);  // built for its own RVA
  EXPECT_EQ(image.resources.address, 0x4000u);
  EXPECT_EQ(image.resources.size, 0x1234u);
  EXPECT_EQ(get_u32(output, kOptionalOffset + 56), 0x6000u);  // SizeOfImage
  EXPECT_EQ(get_u32(output, kOptionalOffset + 8), get_u32(input, kOptionalOffset + 8) + 0x1400u);
  EXPECT_EQ(get_u32(output, kOptionalOffset + 64), brand::pe_checksum(output, kOptionalOffset + 64));
  // Every byte of the old sections stays; the headers change only where said.
  EXPECT_TRUE(std::equal(input.begin() + 0x400, input.end(), output.begin() + 0x400));
}

TEST(ReplaceResourceSection, RebuildsInPlaceWhenTheResourcesComeLast) {
  TestPeLayout layout;
  layout.reloc_after_resources = false;
  const std::vector<std::uint8_t> input = sample_pe(layout);
  const std::vector<std::uint8_t> output = rebuild(input, 0x2345);
  const brand::PeImage image = brand::read_pe_image(output);
  ASSERT_EQ(image.sections.size(), 2u);
  EXPECT_EQ(image.sections[1].virtual_address, 0x2000u);
  EXPECT_EQ(image.sections[1].virtual_size, 0x2345u);
  EXPECT_EQ(image.sections[1].raw_pointer, 0x800u);
  EXPECT_EQ(output.size(), 0x800u + 0x2400u);
  EXPECT_EQ(get_u32(output, kOptionalOffset + 56), 0x5000u);
  EXPECT_EQ(get_u32(output, kOptionalOffset + 8), 0x2400u);
  EXPECT_TRUE(std::equal(input.begin() + 0x400, input.begin() + 0x800, output.begin() + 0x400));
  // The appended section of a first rewrite is the last: a second one
  // rebuilds it in place, to the same bytes.
  const std::vector<std::uint8_t> once = rebuild(sample_pe(), 0x800);
  EXPECT_EQ(rebuild(once, 0x800), once);
}

TEST(ReplaceResourceSection, RefusesOverlayAndAFullSectionTable) {
  std::vector<std::uint8_t> overlay = sample_pe();
  overlay.insert(overlay.end(), {'P', 'K', 3, 4});
  EXPECT_THROW(
      {
        try {
          rebuild(overlay, 16);
        } catch (const brand::Error& error) {
          EXPECT_STREQ(error.what(),
                       "4 bytes of data follow the last section (a symbol table or an appended payload); brand a "
                       "stripped launcher with nothing appended");
          throw;
        }
      },
      brand::Error);
  // Zero padding to an 8-byte boundary, as signing tools leave it, is no overlay.
  std::vector<std::uint8_t> padded = sample_pe();
  padded.insert(padded.end(), 4, 0);
  EXPECT_EQ(rebuild(padded, 16), rebuild(sample_pe(), 16));

  TestPeLayout full;
  full.section_table_room = 0x200;
  full.reloc_after_resources = true;
  std::vector<std::uint8_t> crowded = sample_pe(full);
  put_u32(crowded, kSectionTable + 3 * 40, 0x1);  // something right after the table
  EXPECT_THROW(rebuild(crowded, 16), brand::Error);
}

TEST(StripCertificates, CutsTheTableOffTheEnd) {
  std::vector<std::uint8_t> signed_file = sample_pe();
  const std::uint32_t at = static_cast<std::uint32_t>(signed_file.size());
  signed_file.insert(signed_file.end(), 24, 0xCE);
  put_u32(signed_file, kOptionalOffset + 112 + 32, at);
  put_u32(signed_file, kOptionalOffset + 112 + 36, 24);
  const brand::PeImage stripped = brand::strip_certificates(brand::read_pe_image(signed_file));
  EXPECT_EQ(stripped.bytes, sample_pe());

  std::vector<std::uint8_t> not_last = signed_file;
  put_u32(not_last, kOptionalOffset + 112 + 32, 0x400);
  EXPECT_THROW(brand::strip_certificates(brand::read_pe_image(not_last)), brand::Error);
}

}  // namespace
