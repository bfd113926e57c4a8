#pragma once
// Reading and rewriting a 64-bit Windows executable (PE32+) held in memory.
// The reader checks every header field it relies on against the file; the
// writer replaces the resource section and leaves every other byte of the
// sections as it was.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "formats/format_error.h"

struct pe_section {
  std::string name;  // up to 8 characters
  std::uint32_t virtual_size = 0;
  std::uint32_t virtual_address = 0;
  std::uint32_t raw_size = 0;
  std::uint32_t raw_pointer = 0;
  std::uint32_t characteristics = 0;
};

struct data_directory {
  std::uint32_t address = 0;  // an RVA; for the certificate table, a file offset
  std::uint32_t size = 0;
};

struct pe_image {
  std::vector<std::uint8_t> bytes;  // the whole file
  std::size_t coff_offset = 0;      // of the COFF file header, after "PE\0\0"
  std::size_t optional_offset = 0;  // of the optional header
  std::size_t section_table_offset = 0;
  std::uint32_t section_alignment = 0;
  std::uint32_t file_alignment = 0;
  std::uint32_t size_of_headers = 0;
  std::vector<pe_section> sections;  // in the order of the section table
  data_directory resources;
  data_directory certificates;
  std::vector<data_directory> directories;  // every data directory the header has, at most 16
  std::uint64_t sections_end = 0;  // end of the raw data of the last section in the file
};

// Parses the headers of an executable. Throws format_error: not a PE file;
// a 32-bit one (PE32); truncated or inconsistent headers; no resource
// section.
pe_image read_pe_image(std::vector<std::uint8_t> bytes);

// The index of the section whose virtual range holds [rva, rva + size),
// or -1.
int section_of_rva(const pe_image& image, std::uint64_t rva, std::uint64_t size);

// The file offset of [rva, rva + size), which must lie in one section's raw
// data. Throws format_error naming what was being looked for.
std::uint64_t file_offset_of_rva(const pe_image& image, std::uint64_t rva, std::uint64_t size, const char* what);

// The image without its certificate table: the directory entry cleared and
// the table (with the padding before it) cut off the end of the file.
// Throws format_error when the table is not at the end of the file.
pe_image strip_certificates(const pe_image& image);

// The standard PE checksum of a file: the 16-bit one's-complement sum of
// the file with the checksum field counted as zero, plus the file's length.
std::uint32_t pe_checksum(const std::vector<std::uint8_t>& file, std::size_t checksum_offset);

// Where the checksum field of an image lies.
inline std::size_t checksum_offset(const pe_image& image) { return image.optional_offset + 64; }

// The file with its resources replaced by build(rva), the resource section
// built for that RVA, so that the file holds one resource tree. Rebuilt in
// place when the resource section is the last section of the file and of
// the image; when only the base relocations follow it (as mingw links),
// rebuilt in place with the relocation section moved behind it (its data
// holds no address of its own, so it moves unchanged; its directory entry
// follows); otherwise appended as a new section, with the old one's bytes
// zeroed. The headers (section table, resource and relocation directory
// entries, SizeOfImage, SizeOfInitializedData, checksum) are updated to
// match.
// Throws format_error when the file holds data after its last section or a
// new section header has no room.
std::vector<std::uint8_t> replace_resource_section(
    const pe_image& image, const std::function<std::vector<std::uint8_t>(std::uint32_t rva)>& build);

