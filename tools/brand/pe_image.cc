#include "pe_image.h"

#include <algorithm>
#include <string>

#include "brand_error.h"
#include "byte_cursor.h"
#include "byte_writer.h"

namespace brand {
namespace {

constexpr std::uint16_t kMagicPe32 = 0x10B;
constexpr std::uint16_t kMagicPe32Plus = 0x20B;
constexpr std::size_t kSectionHeaderSize = 40;
// The Windows loader refuses images with more sections than this.
constexpr std::uint16_t kMaxSections = 96;
constexpr std::uint32_t kResourceDirectory = 2;
constexpr std::uint32_t kCertificateDirectory = 4;
constexpr std::uint32_t kMaxFileAlignment = 0x10000;
// Initialized data, readable: what linkers give .rsrc.
constexpr std::uint32_t kResourceCharacteristics = 0x40000040;

// Offsets inside the PE32+ optional header.
constexpr std::size_t kSizeOfInitializedData = 8;
constexpr std::size_t kSectionAlignment = 32;
constexpr std::size_t kFileAlignment = 36;
constexpr std::size_t kSizeOfImage = 56;
constexpr std::size_t kSizeOfHeaders = 60;
constexpr std::size_t kNumberOfRvaAndSizes = 108;
constexpr std::size_t kDataDirectories = 112;

bool is_power_of_two(std::uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }

[[noreturn]] void inconsistent(const std::string& what) {
  throw Error("truncated or inconsistent headers: " + what);
}

std::uint64_t virtual_end(const Section& section) {
  return std::uint64_t{section.virtual_address} +
         (section.virtual_size != 0 ? section.virtual_size : section.raw_size);
}

Section read_section(const ByteCursor& file, std::size_t offset) {
  Section section;
  for (std::size_t i = 0; i < 8; ++i) {
    const char c = static_cast<char>(file.u8(offset + i, "the section table"));
    if (c == '\0') break;
    section.name += c;
  }
  section.virtual_size = file.u32(offset + 8, "the section table");
  section.virtual_address = file.u32(offset + 12, "the section table");
  section.raw_size = file.u32(offset + 16, "the section table");
  section.raw_pointer = file.u32(offset + 20, "the section table");
  section.characteristics = file.u32(offset + 36, "the section table");
  return section;
}

DataDirectory read_directory(const ByteCursor& file, const PeImage& image, std::uint32_t count,
                             std::uint32_t index) {
  DataDirectory directory;
  if (index >= count) return directory;
  const std::size_t offset = image.optional_offset + kDataDirectories + 8 * index;
  directory.address = file.u32(offset, "the data directories");
  directory.size = file.u32(offset + 4, "the data directories");
  return directory;
}

// Reads the optional header fields the rewrite depends on.
void read_optional_header(const ByteCursor& file, std::uint16_t optional_size, PeImage& image) {
  const std::size_t at = image.optional_offset;
  if (!file.has(at, 2)) inconsistent("the optional header lies outside the file");
  const std::uint16_t magic = file.u16(at, "the optional header");
  if (magic == kMagicPe32)
    throw Error("a 32-bit executable (PE32); only 64-bit (PE32+) launchers can be branded");
  if (magic != kMagicPe32Plus) throw Error("not a PE file (unknown optional header kind)");
  if (optional_size < kDataDirectories || !file.has(at, optional_size))
    inconsistent("the optional header is truncated");
  image.section_alignment = file.u32(at + kSectionAlignment, "the optional header");
  image.file_alignment = file.u32(at + kFileAlignment, "the optional header");
  image.size_of_headers = file.u32(at + kSizeOfHeaders, "the optional header");
  if (!is_power_of_two(image.section_alignment) || !is_power_of_two(image.file_alignment) ||
      image.file_alignment > image.section_alignment)
    inconsistent("the section and file alignments are not powers of two with file <= section");
  // The format's bound; it also bounds the padding the rewrite adds.
  if (image.file_alignment > kMaxFileAlignment) inconsistent("the file alignment is above 64 KiB");
  if (image.size_of_headers > file.size()) inconsistent("SizeOfHeaders is larger than the file");

  std::uint32_t count = file.u32(at + kNumberOfRvaAndSizes, "the optional header");
  if (count > 16) count = 16;
  if (kDataDirectories + 8 * std::size_t{count} > optional_size)
    inconsistent("the data directories do not fit in the optional header");
  image.resources = read_directory(file, image, count, kResourceDirectory);
  image.certificates = read_directory(file, image, count, kCertificateDirectory);
}

void read_sections(const ByteCursor& file, std::uint16_t count, PeImage& image) {
  if (count == 0 || count > kMaxSections) inconsistent("the number of sections is 0 or above 96");
  if (!file.has(image.section_table_offset, std::uint64_t{count} * kSectionHeaderSize))
    inconsistent("the section table lies outside the file");
  image.sections_end = image.size_of_headers;
  for (std::uint16_t i = 0; i < count; ++i) {
    Section section = read_section(file, image.section_table_offset + i * kSectionHeaderSize);
    if (section.raw_size != 0) {
      if (!file.has(section.raw_pointer, section.raw_size))
        inconsistent("the data of section " + section.name + " lies outside the file");
      if (section.raw_pointer < image.size_of_headers)
        inconsistent("the data of section " + section.name + " overlaps the headers");
      image.sections_end = std::max<std::uint64_t>(image.sections_end,
                                                   std::uint64_t{section.raw_pointer} + section.raw_size);
    }
    image.sections.push_back(section);
  }
}

std::uint64_t sections_virtual_end(const std::vector<Section>& sections) {
  std::uint64_t end = 0;
  for (const Section& section : sections) end = std::max(end, virtual_end(section));
  return end;
}

// The bytes after the last section that the rewrite may drop: none, or
// zero padding shorter than the file alignment. Anything else (a symbol
// table, an appended payload) would be cut off or land inside the new
// section, so it is refused.
void check_no_overlay(const PeImage& image) {
  const std::size_t end = static_cast<std::size_t>(image.sections_end);
  const std::size_t extra = image.bytes.size() - end;
  const bool padding = extra < image.file_alignment &&
                       std::all_of(image.bytes.begin() + end, image.bytes.end(), [](std::uint8_t b) { return b == 0; });
  if (extra != 0 && !padding)
    throw Error(std::to_string(extra) +
                " bytes of data follow the last section (a symbol table or an appended payload); "
                "brand a stripped launcher with nothing appended");
}

// Room for one more section header between the section table and the first
// section's data, all zero as linkers leave it.
std::size_t new_section_header_offset(const PeImage& image) {
  const std::size_t at = image.section_table_offset + image.sections.size() * kSectionHeaderSize;
  std::uint64_t first_data = image.size_of_headers;
  for (const Section& section : image.sections)
    if (section.raw_size != 0) first_data = std::min<std::uint64_t>(first_data, section.raw_pointer);
  const bool room = at + kSectionHeaderSize <= first_data &&
                    std::all_of(image.bytes.begin() + at, image.bytes.begin() + at + kSectionHeaderSize,
                                [](std::uint8_t b) { return b == 0; });
  if (!room)
    throw Error(
        "no room for another section header before the first section's data, and the resource "
        "section is not the last one; link the launcher with its resources last");
  return at;
}

void write_section_header(std::vector<std::uint8_t>& out, std::size_t at, const Section& section) {
  for (std::size_t i = 0; i < 8; ++i)
    out.at(at + i) = i < section.name.size() ? static_cast<std::uint8_t>(section.name[i]) : 0;
  put_u32(out, at + 8, section.virtual_size);
  put_u32(out, at + 12, section.virtual_address);
  put_u32(out, at + 16, section.raw_size);
  put_u32(out, at + 20, section.raw_pointer);
  put_u32(out, at + 36, section.characteristics);
}

std::uint32_t clamp_u32(std::int64_t value) {
  if (value < 0) return 0;
  if (value > 0xFFFFFFFF) return 0xFFFFFFFF;
  return static_cast<std::uint32_t>(value);
}

// Where the new resource section goes: its header (data sizes still to
// fill in), where that header is written, and the file up to its data.
struct Placement {
  Section section;
  std::size_t header_at = 0;
  bool appended = false;
  std::int64_t replaced_raw_size = 0;  // initialized data the rewrite drops
  std::vector<std::uint8_t> out;
};

// In place only when nothing of another section lies after the start of
// the resources, in the file or in memory: it would be cut off or covered.
bool can_rebuild_in_place(const std::vector<Section>& sections, std::size_t index) {
  const Section& resources = sections[index];
  for (std::size_t i = 0; i < sections.size(); ++i) {
    const Section& other = sections[i];
    if (i == index) continue;
    if (other.raw_size != 0 && std::uint64_t{other.raw_pointer} + other.raw_size > resources.raw_pointer) return false;
    if (virtual_end(other) > resources.virtual_address) return false;
  }
  return true;
}

Placement place_in_place(const PeImage& image, std::size_t index) {
  Placement placement;
  placement.section = image.sections[index];
  placement.header_at = image.section_table_offset + index * kSectionHeaderSize;
  placement.replaced_raw_size = image.sections[index].raw_size;
  placement.out.assign(image.bytes.begin(), image.bytes.begin() + image.sections[index].raw_pointer);
  return placement;
}

// A new section after every other one, in the file and in memory; the old
// resource section stays where it is, unused.
Placement place_appended(const PeImage& image) {
  Placement placement;
  placement.appended = true;
  placement.header_at = new_section_header_offset(image);
  Section& section = placement.section;
  section.name = ".rsrc";
  section.characteristics = kResourceCharacteristics;
  section.virtual_address =
      clamp_u32(static_cast<std::int64_t>(align_up(sections_virtual_end(image.sections), image.section_alignment)));
  section.raw_pointer = clamp_u32(static_cast<std::int64_t>(align_up(image.sections_end, image.file_alignment)));
  placement.out.assign(image.bytes.begin(), image.bytes.begin() + static_cast<std::ptrdiff_t>(image.sections_end));
  placement.out.resize(section.raw_pointer, 0);
  put_u16(placement.out, image.coff_offset + 2, static_cast<std::uint16_t>(image.sections.size() + 1));
  return placement;
}

}  // namespace

PeImage read_pe_image(std::vector<std::uint8_t> bytes) {
  PeImage image;
  image.bytes = std::move(bytes);
  const ByteCursor file(image.bytes);
  if (file.size() < 64 || file.u8(0, "") != 'M' || file.u8(1, "") != 'Z')
    throw Error("not a PE file (no MZ header)");
  const std::uint32_t pe_offset = file.u32(0x3C, "the DOS header");
  if (!file.has(pe_offset, 4) || file.u32(pe_offset, "") != 0x00004550)
    throw Error("not a PE file (no PE signature)");
  image.coff_offset = pe_offset + std::size_t{4};
  if (!file.has(image.coff_offset, 20)) inconsistent("the COFF header lies outside the file");
  const std::uint16_t section_count = file.u16(image.coff_offset + 2, "the COFF header");
  const std::uint16_t optional_size = file.u16(image.coff_offset + 16, "the COFF header");
  image.optional_offset = image.coff_offset + 20;
  read_optional_header(file, optional_size, image);
  image.section_table_offset = image.optional_offset + optional_size;
  read_sections(file, section_count, image);

  if (image.resources.address == 0 || image.resources.size == 0) throw Error("no resource section");
  if (section_of_rva(image, image.resources.address, 16) < 0)
    inconsistent("the resource directory lies in no section");
  if ((image.certificates.address != 0 || image.certificates.size != 0) &&
      !file.has(image.certificates.address, image.certificates.size))
    inconsistent("the certificate table lies outside the file");
  return image;
}

int section_of_rva(const PeImage& image, std::uint64_t rva, std::uint64_t size) {
  for (std::size_t i = 0; i < image.sections.size(); ++i) {
    const Section& section = image.sections[i];
    if (rva >= section.virtual_address && rva + size <= virtual_end(section)) return static_cast<int>(i);
  }
  return -1;
}

std::uint64_t file_offset_of_rva(const PeImage& image, std::uint64_t rva, std::uint64_t size, const char* what) {
  for (const Section& section : image.sections) {
    if (rva < section.virtual_address) continue;
    const std::uint64_t inside = rva - section.virtual_address;
    if (inside + size <= section.raw_size && inside + size <= virtual_end(section) - section.virtual_address)
      return section.raw_pointer + inside;
  }
  throw Error(std::string(what) + " lies outside the file's section data");
}

PeImage strip_certificates(const PeImage& image) {
  const std::uint64_t start = image.certificates.address;
  const std::uint64_t end = start + image.certificates.size;
  if (start < image.sections_end || align_up(end, 8) < image.bytes.size())
    throw Error("the certificate table is not at the end of the file; cannot strip it");
  std::vector<std::uint8_t> bytes(image.bytes.begin(), image.bytes.begin() + static_cast<std::ptrdiff_t>(start));
  const std::size_t entry = image.optional_offset + kDataDirectories + 8 * kCertificateDirectory;
  put_u32(bytes, entry, 0);
  put_u32(bytes, entry + 4, 0);
  return read_pe_image(std::move(bytes));
}

std::uint32_t pe_checksum(const std::vector<std::uint8_t>& file, std::size_t checksum_offset) {
  // The field's own four bytes count as zero wherever they lie.
  const auto byte_at = [&](std::size_t i) -> std::uint32_t {
    return i - checksum_offset < 4 && i >= checksum_offset ? 0 : file[i];
  };
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < file.size(); i += 2) {
    sum += byte_at(i) | (i + 1 < file.size() ? byte_at(i + 1) << 8 : 0);
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<std::uint32_t>(sum + file.size());
}

std::vector<std::uint8_t> replace_resource_section(
    const PeImage& image, const std::function<std::vector<std::uint8_t>(std::uint32_t rva)>& build) {
  if (image.certificates.address != 0 || image.certificates.size != 0)
    throw Error("the executable is signed; strip the signature first");
  check_no_overlay(image);
  const std::size_t index = static_cast<std::size_t>(section_of_rva(image, image.resources.address, 16));
  std::vector<Section> sections = image.sections;
  Placement placement = can_rebuild_in_place(sections, index) ? place_in_place(image, index) : place_appended(image);
  Section& fresh = placement.section;
  std::vector<std::uint8_t>& out = placement.out;

  const std::vector<std::uint8_t> content = build(fresh.virtual_address);
  out.insert(out.end(), content.begin(), content.end());
  pad_to(out, image.file_alignment);
  if (out.size() > 0xFFFFFFFFu || fresh.virtual_address == 0xFFFFFFFFu)
    throw Error("the branded executable would be larger than 4 GiB");
  fresh.virtual_size = static_cast<std::uint32_t>(content.size());
  fresh.raw_size = static_cast<std::uint32_t>(out.size() - fresh.raw_pointer);
  write_section_header(out, placement.header_at, fresh);
  if (placement.appended)
    sections.push_back(fresh);
  else
    sections[index] = fresh;

  const std::size_t optional = image.optional_offset;
  const std::size_t resource_entry = optional + kDataDirectories + 8 * kResourceDirectory;
  put_u32(out, resource_entry, fresh.virtual_address);
  put_u32(out, resource_entry + 4, fresh.virtual_size);
  put_u32(out, optional + kSizeOfImage,
          clamp_u32(static_cast<std::int64_t>(align_up(sections_virtual_end(sections), image.section_alignment))));
  const std::uint32_t initialized = ByteCursor(out).u32(optional + kSizeOfInitializedData, "");
  put_u32(out, optional + kSizeOfInitializedData,
          clamp_u32(std::int64_t{initialized} - placement.replaced_raw_size + fresh.raw_size));
  put_u32(out, checksum_offset(image), 0);
  put_u32(out, checksum_offset(image), pe_checksum(out, checksum_offset(image)));
  return out;
}

}  // namespace brand
