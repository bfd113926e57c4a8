// The PE reader accepts a well-formed 64-bit image and gives each way of
// being unusable its own message; the writer rebuilds the resources in
// place or in a new section, updates the headers and keeps everything else.

#include "pe_image.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "test_pe.h"

namespace {

using namespace test_pe;

// Gives the message of a refusal, or a fixed text when the file is accepted, so good and bad files
// go through the same comparison. Exceptions other than format_error are not caught and fail the
// test.
std::string error_of(const std::vector<std::uint8_t>& file) {
  try {
    read_pe_image(file);
  } catch (const format_error& error) {
    return error.what();
  }
  return "(no error)";
}

// The smallest useful input: one resource of three bytes. The layout decides which sections follow
// the resources, and that in turn decides how the writer can proceed.
std::vector<std::uint8_t> sample_pe(const test_pe_layout& layout = {}) {
  return make_test_pe({numbered_resource(10, 1, 0, {1, 2, 3})}, layout);
}

// Takes the file by value and returns the changed copy, so the good image stays as it was and
// calls can be nested to change two fields. A width of 2 is for 16-bit fields; a 4-byte write
// there would overwrite the neighbouring field too.
std::vector<std::uint8_t> changed(std::vector<std::uint8_t> file, std::size_t at, std::uint32_t value, int width = 4) {
  if (width == 2)
    put_u16(file, at, static_cast<std::uint16_t>(value));
  else
    put_u32(file, at, value);
  return file;
}

TEST(pe_image, ReadsTheHeadersOfAWellFormedImage) {
  const pe_image image = read_pe_image(sample_pe());
  ASSERT_EQ(image.sections.size(), 3u);
  EXPECT_EQ(image.sections[1].name, ".rsrc");
  EXPECT_EQ(image.resources.address, 0x2000u);
  EXPECT_EQ(image.file_alignment, 0x200u);
  // The sections reach exactly to the end of the file, so nothing is appended to this image.
  EXPECT_EQ(image.sections_end, image.bytes.size());
}

TEST(pe_image, NamesEachWayOfBeingUnusable) {
  const std::vector<std::uint8_t> good = sample_pe();
  std::vector<std::uint8_t> truncated_table = good;
  // Leaves the first 40-byte section header and 10 bytes of the second.
  truncated_table.resize(section_table + 50);
  // Clears SizeOfHeaders. It would otherwise exceed the shortened file and be refused first, with
  // another message.
  put_u32(truncated_table, optional_offset + 60, 0);
  // Several rows use sums that wrap in 32 bits: a certificate table at 0x1000 with size 0xFFFFFFF0
  // would seem to end at 0xFF0. Others sit next to a limit: 63 bytes is one short of the DOS
  // header and 97 sections one too many. A directory count of 2 leaves out the resources, which
  // have index 2. In the 64 KiB row both alignments are valid powers of two, so only the size can
  // be the reason.
  const struct {
    std::vector<std::uint8_t> file;
    const char* message;
  } cases[] = {
      {{}, "not a PE file (no MZ header)"},
      {std::vector<std::uint8_t>(good.begin(), good.begin() + 63), "not a PE file (no MZ header)"},
      {changed(good, 0, 'Z', 2), "not a PE file (no MZ header)"},
      {changed(good, 0x3C, 0xFFFFFFFE), "not a PE file (no PE signature)"},
      {changed(good, pe_offset, 0x454E), "not a PE file (no PE signature)"},
      {changed(good, 0x3C, static_cast<std::uint32_t>(good.size() - 8)), "not a PE file (no PE signature)"},
      {changed(good, optional_offset, 0x10B, 2),
       "a 32-bit executable (PE32); only 64-bit (PE32+) launchers can be branded"},
      {changed(good, optional_offset, 0x107, 2), "not a PE file (unknown optional header kind)"},
      {changed(good, coff_offset + 16, 0xFFFF, 2), "truncated or inconsistent headers: the optional header is truncated"},
      {changed(good, coff_offset + 16, 100, 2), "truncated or inconsistent headers: the optional header is truncated"},
      {changed(good, optional_offset + 36, 0x300),
       "truncated or inconsistent headers: the section and file alignments are not powers of two with file <= section"},
      {changed(changed(good, optional_offset + 32, 0x40000000), optional_offset + 36, 0x20000000),
       "truncated or inconsistent headers: the file alignment is above 64 KiB"},
      {changed(good, optional_offset + 60, 0x7FFFFFFF), "truncated or inconsistent headers: SizeOfHeaders is larger than the file"},
      {changed(good, optional_offset + 108, 2), "no resource section"},
      {changed(good, optional_offset + 112 + 16, 0), "no resource section"},
      {changed(good, optional_offset + 112 + 16, 0x9000), "truncated or inconsistent headers: the resource directory lies in no section"},
      {changed(good, coff_offset + 2, 0, 2), "truncated or inconsistent headers: the number of sections is 0 or above 96"},
      {changed(good, coff_offset + 2, 97, 2), "truncated or inconsistent headers: the number of sections is 0 or above 96"},
      {truncated_table, "truncated or inconsistent headers: the section table lies outside the file"},
      {changed(good, section_table + 40 + 16, 0x10000), "truncated or inconsistent headers: the data of section .rsrc lies outside the file"},
      {changed(good, section_table + 40 + 20, 0xFFFFFF00u), "truncated or inconsistent headers: the data of section .rsrc lies outside the file"},
      {changed(good, section_table + 40 + 20, 0x100), "truncated or inconsistent headers: the data of section .rsrc overlaps the headers"},
      {changed(changed(good, optional_offset + 112 + 32, 0x1000), optional_offset + 112 + 36, 0xFFFFFFF0u),
       "truncated or inconsistent headers: the certificate table lies outside the file"},
  };
  // The unchanged image must pass, or the rows would prove nothing about the field each one
  // changes.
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
  // The sum runs over 16-bit words, and the file's length is added at the end. In the third row
  // 0xFFFF + 2 = 0x10001, folded to 1 + 1 = 2, plus 4 bytes is 6. A field offset of 100 is beyond
  // these short files, so nothing is left out of their sums.
  for (const auto& c : cases) EXPECT_EQ(pe_checksum(c.file, c.field), c.sum);
}

// Replaces the resources with filler of a chosen size, which must be at least 1. The callback
// receives the address the content is built for, because a real resource tree stores addresses of
// its data.
std::vector<std::uint8_t> rebuild(const std::vector<std::uint8_t>& file, std::size_t content_size) {
  return replace_resource_section(read_pe_image(file), [&](std::uint32_t rva) {
    std::vector<std::uint8_t> content(content_size, 0x5A);
    // Keeps the page number of that address, 2 for 0x2000 or 4 for 0x4000, so a test can tell from
    // the output which address was passed.
    content[0] = static_cast<std::uint8_t>(rva >> 12);
    return content;
  });
}

// mingw links .reloc after .rsrc. The relocations hold no address of
// their own, so they move behind the rebuilt resources: one resource tree
// in the file, nothing of the old one left, the directory entry following.
TEST(ReplaceResourceSection, MovesTheRelocationsBehindTheRebuiltResources) {
  const std::vector<std::uint8_t> input = sample_pe();
  const pe_image before = read_pe_image(input);
  const std::vector<std::uint8_t> output = rebuild(input, 0x1234);
  const pe_image image = read_pe_image(output);
  ASSERT_EQ(image.sections.size(), 3u);
  const pe_section& resources = image.sections[1];
  const pe_section& relocations = image.sections[2];
  EXPECT_EQ(resources.virtual_address, 0x2000u);
  // The virtual size is the exact content size; only the size in the file is rounded, to 0x1400
  // with a file alignment of 0x200.
  EXPECT_EQ(resources.virtual_size, 0x1234u);
  EXPECT_EQ(resources.raw_pointer, before.sections[1].raw_pointer);
  EXPECT_EQ(relocations.name, ".reloc");
  // The resources end at 0x2000 + 0x1234 = 0x3234, and the next section starts at the next
  // multiple of 0x1000.
  EXPECT_EQ(relocations.virtual_address, 0x4000u);
  EXPECT_EQ(relocations.raw_pointer, resources.raw_pointer + 0x1400u);
  EXPECT_EQ(relocations.raw_size, before.sections[2].raw_size);
  EXPECT_TRUE(std::equal(input.begin() + before.sections[2].raw_pointer,
                         input.begin() + before.sections[2].raw_pointer + before.sections[2].raw_size,
                         output.begin() + relocations.raw_pointer));
  // Directory entry 5, at 112 + 40. The relocation data starts 4 bytes into its section, and that
  // distance must survive the move: 0x4000 + 4.
  EXPECT_EQ(get_u32(output, optional_offset + 112 + 40), 0x4004u) << "the relocation directory follows";
  EXPECT_EQ(get_u32(output, optional_offset + 112 + 44), 8u);
  EXPECT_EQ(get_u32(output, optional_offset + 56), 0x5000u);  // SizeOfImage
  // The header's total of initialized data: the old resource section's file size is taken out and
  // the new one put in.
  EXPECT_EQ(get_u32(output, optional_offset + 8),
            get_u32(input, optional_offset + 8) - before.sections[1].raw_size + 0x1400u);
  EXPECT_EQ(get_u32(output, optional_offset + 64), pe_checksum(output, optional_offset + 64));
  EXPECT_EQ(output.size(), relocations.raw_pointer + relocations.raw_size);
  // A second rewrite finds the same layout and gives the same bytes.
  EXPECT_EQ(rebuild(output, 0x1234), output);
}

// A section after the resources that is not the relocations cannot move:
// a new section is appended, and the old tree is zeroed so that no reader
// finds it.
TEST(ReplaceResourceSection, AppendsASectionWhenAnotherFollowsTheResources) {
  test_pe_layout layout;
  // Without the directory entry the section behind the resources is not taken for relocations, so
  // nothing shows that it can be moved.
  layout.reloc_directory = false;
  const std::vector<std::uint8_t> input = sample_pe(layout);
  const std::vector<std::uint8_t> output = rebuild(input, 0x1234);
  const pe_image image = read_pe_image(output);
  ASSERT_EQ(image.sections.size(), 4u);
  const pe_section& added = image.sections[3];
  EXPECT_EQ(added.name, ".rsrc");
  // The first free address behind the last section. The existing sections keep theirs, since code
  // and data refer to them by address.
  EXPECT_EQ(added.virtual_address, 0x4000u);
  EXPECT_EQ(added.virtual_size, 0x1234u);
  EXPECT_EQ(added.raw_pointer, input.size());
  EXPECT_EQ(added.raw_size, 0x1400u);
  // Initialized data, readable, neither writable nor executable.
  EXPECT_EQ(added.characteristics, 0x40000040u);
  EXPECT_EQ(output[added.raw_pointer], 0x4);  // built for its own RVA
  EXPECT_EQ(image.resources.address, 0x4000u);
  EXPECT_EQ(image.resources.size, 0x1234u);
  // 0x4000 + 0x1234 = 0x5234, rounded up to the section alignment.
  EXPECT_EQ(get_u32(output, optional_offset + 56), 0x6000u);  // SizeOfImage
  // The whole 0x1400 is added and nothing taken off, because the zeroed old section still occupies
  // its place in the file.
  EXPECT_EQ(get_u32(output, optional_offset + 8), get_u32(input, optional_offset + 8) + 0x1400u);
  EXPECT_EQ(get_u32(output, optional_offset + 64), pe_checksum(output, optional_offset + 64));
  // Every byte of the other sections stays; the old resources are zeroed.
  const pe_image before = read_pe_image(input);
  const pe_section& old = before.sections[1];
  // Starts at 0x400, where the first section's data begins; the headers before it have to change.
  EXPECT_TRUE(std::equal(input.begin() + 0x400, input.begin() + old.raw_pointer, output.begin() + 0x400));
  EXPECT_TRUE(std::all_of(output.begin() + old.raw_pointer, output.begin() + old.raw_pointer + old.raw_size,
                          [](std::uint8_t b) { return b == 0; }));
  EXPECT_TRUE(std::equal(input.begin() + old.raw_pointer + old.raw_size, input.end(),
                         output.begin() + old.raw_pointer + old.raw_size));
}

TEST(ReplaceResourceSection, RebuildsInPlaceWhenTheResourcesComeLast) {
  test_pe_layout layout;
  // Leaves .rsrc as the last section, so it can grow without anything behind it having to move.
  layout.reloc_after_resources = false;
  const std::vector<std::uint8_t> input = sample_pe(layout);
  const std::vector<std::uint8_t> output = rebuild(input, 0x2345);
  const pe_image image = read_pe_image(output);
  ASSERT_EQ(image.sections.size(), 2u);
  EXPECT_EQ(image.sections[1].virtual_address, 0x2000u);
  EXPECT_EQ(image.sections[1].virtual_size, 0x2345u);
  EXPECT_EQ(image.sections[1].raw_pointer, 0x800u);
  // 0x2345 bytes round up to 0x2400 in the file. In memory 0x2000 + 0x2345 = 0x4345 rounds up to
  // 0x5000, the image size checked next.
  EXPECT_EQ(output.size(), 0x800u + 0x2400u);
  EXPECT_EQ(get_u32(output, optional_offset + 56), 0x5000u);
  EXPECT_EQ(get_u32(output, optional_offset + 8), 0x2400u);
  EXPECT_TRUE(std::equal(input.begin() + 0x400, input.begin() + 0x800, output.begin() + 0x400));
  // The appended section of a first rewrite is the last: a second one
  // rebuilds it in place, to the same bytes.
  test_pe_layout appended;
  appended.reloc_directory = false;
  const std::vector<std::uint8_t> once = rebuild(sample_pe(appended), 0x800);
  EXPECT_EQ(rebuild(once, 0x800), once);
}

TEST(ReplaceResourceSection, RefusesOverlayAndAFullSectionTable) {
  std::vector<std::uint8_t> overlay = sample_pe();
  // Four bytes that are not zero; with zeros this would be the padding case further down.
  overlay.insert(overlay.end(), {'P', 'K', 3, 4});
  EXPECT_THROW(
      {
        try {
          rebuild(overlay, 16);
        } catch (const format_error& error) {
          EXPECT_STREQ(error.what(),
                       "4 bytes of data follow the last section (a symbol table or an appended payload); brand a "
                       "stripped launcher with nothing appended");
          // Thrown on so that EXPECT_THROW sees it: the inner block checks the message, the outer
          // macro that something was thrown and its type.
          throw;
        }
      },
      format_error);
  // Zero padding to an 8-byte boundary, as signing tools leave it, is no overlay.
  std::vector<std::uint8_t> padded = sample_pe();
  padded.insert(padded.end(), 4, 0);
  // The padding is dropped, not kept: both inputs give the same output.
  EXPECT_EQ(rebuild(padded, 16), rebuild(sample_pe(), 16));

  test_pe_layout full;
  full.section_table_room = 0x200;
  full.reloc_after_resources = true;
  full.reloc_directory = false;
  std::vector<std::uint8_t> crowded = sample_pe(full);
  // Three headers of 40 bytes are in use, so this is where a fourth would go. Bytes other than
  // zero there may belong to something, and the writer must refuse instead of overwriting them.
  put_u32(crowded, section_table + 3 * 40, 0x1);  // something right after the table
  EXPECT_THROW(rebuild(crowded, 16), format_error);
}

TEST(StripCertificates, CutsTheTableOffTheEnd) {
  std::vector<std::uint8_t> signed_file = sample_pe();
  const std::uint32_t at = static_cast<std::uint32_t>(signed_file.size());
  signed_file.insert(signed_file.end(), 24, 0xCE);
  // The certificate entry, index 4 of the directories, takes a file offset and a size; here the 24
  // bytes at the very end.
  put_u32(signed_file, optional_offset + 112 + 32, at);
  put_u32(signed_file, optional_offset + 112 + 36, 24);
  const pe_image stripped = strip_certificates(read_pe_image(signed_file));
  // Equality with the plain image means that the directory entry is cleared too, not just the
  // bytes cut off.
  EXPECT_EQ(stripped.bytes, sample_pe());

  std::vector<std::uint8_t> not_last = signed_file;
  // Points the table into the first section's data. Cutting from there would remove sections, so a
  // table that does not end the file is refused.
  put_u32(not_last, optional_offset + 112 + 32, 0x400);
  EXPECT_THROW(strip_certificates(read_pe_image(not_last)), format_error);
}

}  // namespace
