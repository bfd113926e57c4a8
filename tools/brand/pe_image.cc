/*
 * Parses a 64-bit PE executable and rewrites it with a new resource section. Reading validates the
 * headers and records offsets, sections and directories, which the later steps use to index the
 * stored bytes. The replacement then chooses between rebuilding the resources where they are,
 * doing so and moving the relocations behind them, or appending a new section. It asks the caller
 * for content built for the chosen address, and finishes with the headers, sizes and checksum. A
 * signed image has to go through certificate stripping first, which cuts the table off and parses
 * the result again.
 */
#include "pe_image.h"

#include <algorithm>
#include <string>

#include "formats/format_error.h"
#include "formats/byte_cursor.h"
#include "formats/byte_writer.h"

namespace {

constexpr std::uint16_t magic_pe32 = 0x10B;
constexpr std::uint16_t magic_pe32_plus = 0x20B;
constexpr std::size_t section_header_size = 40;
// The Windows loader refuses images with more sections than this.
constexpr std::uint16_t max_sections = 96;
// The next three are indexes into the data directories, whose entries are 8 bytes each: a 4-byte
// address, then a 4-byte size.
constexpr std::uint32_t resource_directory = 2;
constexpr std::uint32_t certificate_directory = 4;
constexpr std::uint32_t base_relocation_directory = 5;
constexpr std::uint32_t max_file_alignment = 0x10000;
// Initialized data, readable: what linkers give .rsrc.
constexpr std::uint32_t resource_characteristics = 0x40000040;

// Offsets inside the PE32+ optional header.
constexpr std::size_t size_of_initialized_data = 8;
constexpr std::size_t section_alignment = 32;
constexpr std::size_t file_alignment = 36;
constexpr std::size_t size_of_image = 56;
constexpr std::size_t size_of_headers = 60;
constexpr std::size_t number_of_rva_and_sizes = 108;
constexpr std::size_t data_directories = 112;

// A power of two shares no bit with the number below it: 0x200 & 0x1FF is 0. Zero is excluded by
// hand, since it would pass that test.
bool is_power_of_two(std::uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }

// Never returns, so code after a failed check may rely on the condition it tested.
[[noreturn]] void inconsistent(const std::string& what) {
  throw format_error("truncated or inconsistent headers: " + what);
}

// A virtual size of 0 means the raw size counts instead. The sum is 64-bit, so a section near 4
// GiB does not wrap round to a small end.
std::uint64_t virtual_end(const pe_section& section) {
  return std::uint64_t{section.virtual_address} +
         (section.virtual_size != 0 ? section.virtual_size : section.raw_size);
}

// Bytes 24 to 35 of the header (COFF relocations and line numbers) are not kept;
// write_section_header leaves them untouched in turn.
pe_section read_section(const byte_cursor& file, std::size_t offset) {
  pe_section section;
  for (std::size_t i = 0; i < 8; ++i) {
    const char c = static_cast<char>(file.u8(offset + i, "the section table"));
    // A name of exactly 8 characters has no terminator, so the loop's limit ends it.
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

data_directory read_directory(const byte_cursor& file, const pe_image& image, std::uint32_t count,
                             std::uint32_t index) {
  data_directory directory;
  // A directory beyond the stated count comes back as address 0 and size 0, which callers take as
  // absent.
  if (index >= count) return directory;
  const std::size_t offset = image.optional_offset + data_directories + 8 * index;
  directory.address = file.u32(offset, "the data directories");
  directory.size = file.u32(offset + 4, "the data directories");
  return directory;
}

// Reads the optional header fields the rewrite depends on.
void read_optional_header(const byte_cursor& file, std::uint16_t optional_size, pe_image& image) {
  const std::size_t at = image.optional_offset;
  // The kind is read before the full size is checked, so that a 32-bit executable gets its own
  // message rather than one about truncation.
  if (!file.has(at, 2)) inconsistent("the optional header lies outside the file");
  const std::uint16_t magic = file.u16(at, "the optional header");
  if (magic == magic_pe32)
    throw format_error("a 32-bit executable (PE32); only 64-bit (PE32+) launchers can be branded");
  if (magic != magic_pe32_plus) throw format_error("not a PE file (unknown optional header kind)");
  if (optional_size < data_directories || !file.has(at, optional_size))
    inconsistent("the optional header is truncated");
  image.section_alignment = file.u32(at + section_alignment, "the optional header");
  image.file_alignment = file.u32(at + file_alignment, "the optional header");
  image.size_of_headers = file.u32(at + size_of_headers, "the optional header");
  // The alignments are later used to round sizes and addresses up; a zero is refused here too.
  if (!is_power_of_two(image.section_alignment) || !is_power_of_two(image.file_alignment) ||
      image.file_alignment > image.section_alignment)
    inconsistent("the section and file alignments are not powers of two with file <= section");
  // The format's bound; it also bounds the padding the rewrite adds.
  if (image.file_alignment > max_file_alignment) inconsistent("the file alignment is above 64 KiB");
  // sections_end starts from this value, and check_no_overlay subtracts that from the file size.
  if (image.size_of_headers > file.size()) inconsistent("SizeOfHeaders is larger than the file");

  std::uint32_t count = file.u32(at + number_of_rva_and_sizes, "the optional header");
  // The format defines 16 directories; a larger count is read as 16. All 16 need 112 + 8 * 16 =
  // 240 bytes of optional header.
  if (count > 16) count = 16;
  if (data_directories + 8 * std::size_t{count} > optional_size)
    inconsistent("the data directories do not fit in the optional header");
  image.resources = read_directory(file, image, count, resource_directory);
  image.certificates = read_directory(file, image, count, certificate_directory);
  // The position in this list is the directory's number. The list may be shorter than 16, so its
  // size must be checked before indexing.
  for (std::uint32_t i = 0; i < count; ++i) image.directories.push_back(read_directory(file, image, count, i));
}

void read_sections(const byte_cursor& file, std::uint16_t count, pe_image& image) {
  if (count == 0 || count > max_sections) inconsistent("the number of sections is 0 or above 96");
  if (!file.has(image.section_table_offset, std::uint64_t{count} * section_header_size))
    inconsistent("the section table lies outside the file");
  image.sections_end = image.size_of_headers;
  for (std::uint16_t i = 0; i < count; ++i) {
    pe_section section = read_section(file, image.section_table_offset + i * section_header_size);
    // Sections without file data, such as uninitialized data, may hold any raw pointer; it is
    // neither checked nor counted.
    if (section.raw_size != 0) {
      // Later code forms iterators from these pointers and sizes without checking them again.
      if (!file.has(section.raw_pointer, section.raw_size))
        inconsistent("the data of section " + section.name + " lies outside the file");
      if (section.raw_pointer < image.size_of_headers)
        inconsistent("the data of section " + section.name + " overlaps the headers");
      // A maximum, because the table need not list the sections in file order.
      image.sections_end = std::max<std::uint64_t>(image.sections_end,
                                                   std::uint64_t{section.raw_pointer} + section.raw_size);
    }
    image.sections.push_back(section);
  }
}

// Unaligned; callers round the result up to the section alignment.
std::uint64_t sections_virtual_end(const std::vector<pe_section>& sections) {
  std::uint64_t end = 0;
  for (const pe_section& section : sections) end = std::max(end, virtual_end(section));
  return end;
}

// The bytes after the last section that the rewrite may drop: none, or
// zero padding shorter than the file alignment. Anything else (a symbol
// table, an appended payload) would be cut off or land inside the new
// section, so it is refused.
void check_no_overlay(const pe_image& image) {
  const std::size_t end = static_cast<std::size_t>(image.sections_end);
  // Cannot wrap: read_sections keeps sections_end within the file.
  const std::size_t extra = image.bytes.size() - end;
  // With an alignment of 0x200, up to 0x1FF zero bytes count as padding; 0x200 of them are
  // refused.
  const bool padding = extra < image.file_alignment &&
                       std::all_of(image.bytes.begin() + end, image.bytes.end(), [](std::uint8_t b) { return b == 0; });
  if (extra != 0 && !padding)
    throw format_error(std::to_string(extra) +
                " bytes of data follow the last section (a symbol table or an appended payload); "
                "brand a stripped launcher with nothing appended");
}

// Room for one more section header between the section table and the first
// section's data, all zero as linkers leave it.
std::size_t new_section_header_offset(const pe_image& image) {
  const std::size_t at = image.section_table_offset + image.sections.size() * section_header_size;
  // read_sections has refused data that starts before SizeOfHeaders, so the new header must end
  // within the headers. With the table at 0x188 and 5 sections, it would take 0x250 to 0x278.
  std::uint64_t first_data = image.size_of_headers;
  for (const pe_section& section : image.sections)
    if (section.raw_size != 0) first_data = std::min<std::uint64_t>(first_data, section.raw_pointer);
  // The size test comes first, so the scan for zeros stays inside the file.
  const bool room = at + section_header_size <= first_data &&
                    std::all_of(image.bytes.begin() + at, image.bytes.begin() + at + section_header_size,
                                [](std::uint8_t b) { return b == 0; });
  if (!room)
    throw format_error(
        "no room for another section header before the first section's data, and the resource "
        "section is not the last one; link the launcher with its resources last");
  return at;
}

// Bytes 24 to 35 keep what is there: the old values when a header is rewritten, zeros in a new
// slot, which new_section_header_offset requires to be empty.
void write_section_header(std::vector<std::uint8_t>& out, std::size_t at, const pe_section& section) {
  for (std::size_t i = 0; i < 8; ++i)
    out.at(at + i) = i < section.name.size() ? static_cast<std::uint8_t>(section.name[i]) : 0;
  put_u32(out, at + 8, section.virtual_size);
  put_u32(out, at + 12, section.virtual_address);
  put_u32(out, at + 16, section.raw_size);
  put_u32(out, at + 20, section.raw_pointer);
  put_u32(out, at + 36, section.characteristics);
}

// Limits instead of wrapping. replace_resource_section takes an address of 0xFFFFFFFF as the sign
// that the new section would not fit in 4 GiB.
std::uint32_t clamp_u32(std::int64_t value) {
  if (value < 0) return 0;
  if (value > 0xFFFFFFFF) return 0xFFFFFFFF;
  return static_cast<std::uint32_t>(value);
}

// Where the new resource section goes: its header (data sizes still to
// fill in), where that header is written, and the file up to its data.
struct section_placement {
  pe_section section;
  std::size_t header_at = 0;
  // Tells whether the header is a new table entry or replaces the one of the old resource section.
  bool appended = false;
  std::int64_t replaced_raw_size = 0;  // initialized data the rewrite drops
  std::vector<std::uint8_t> out;
};

// In place only when nothing of another section lies after the start of
// the resources, in the file or in memory: it would be cut off or covered.
bool can_rebuild_in_place(const std::vector<pe_section>& sections, std::size_t index) {
  const pe_section& resources = sections[index];
  for (std::size_t i = 0; i < sections.size(); ++i) {
    const pe_section& other = sections[i];
    if (i == index) continue;
    // A section that ends exactly where the resources start does not block; one byte more does.
    if (other.raw_size != 0 && std::uint64_t{other.raw_pointer} + other.raw_size > resources.raw_pointer) return false;
    // Tested apart from the file position, since a section without file data still occupies memory
    // that larger resources would cover.
    if (virtual_end(other) > resources.virtual_address) return false;
  }
  return true;
}

// The index of the section that holds the base relocations and nothing
// else any directory names, when it is the only section after the
// resources (in the file and in memory); else -1.
int relocations_after(const pe_image& image, std::size_t index) {
  const std::vector<pe_section>& sections = image.sections;
  int found = -1;
  for (std::size_t i = 0; i < sections.size(); ++i) {
    const pe_section& other = sections[i];
    if (i == index) continue;
    // The same two tests as in can_rebuild_in_place, so what is found here is what blocked the
    // plain rebuild.
    const bool after = (other.raw_size != 0 && std::uint64_t{other.raw_pointer} + other.raw_size > sections[index].raw_pointer) ||
                       virtual_end(other) > sections[index].virtual_address;
    if (!after) continue;
    // A second such section, or one that starts before the resources in the file or overlaps them
    // in memory, cannot simply be moved behind them.
    if (found >= 0 || other.raw_pointer < sections[index].raw_pointer ||
        other.virtual_address < virtual_end(sections[index]))
      return -1;
    found = static_cast<int>(i);
  }
  if (found < 0 || image.directories.size() <= base_relocation_directory ||
      image.directories[base_relocation_directory].size == 0)
    return -1;
  const pe_section& relocations = sections[static_cast<std::size_t>(found)];
  for (std::size_t d = 0; d < image.directories.size(); ++d) {
    const data_directory& directory = image.directories[d];
    // The certificate entry holds a file offset, not an RVA, so comparing it with section
    // addresses would mean nothing.
    if (d == certificate_directory || (directory.address == 0 && directory.size == 0)) continue;
    const bool inside = directory.address >= relocations.virtual_address &&
                        std::uint64_t{directory.address} + directory.size <= virtual_end(relocations);
    const bool touches = std::uint64_t{directory.address} + directory.size > relocations.virtual_address &&
                         directory.address < virtual_end(relocations);
    // The relocation directory must lie wholly inside the section, and no other directory may
    // overlap it even partly: move_relocations updates only the relocation entry, so another one
    // would keep pointing at the old address.
    if (d == base_relocation_directory ? !inside : touches) return -1;
  }
  return found;
}

// Keeps the section's name, characteristics, address and file position; only its sizes change
// later. The output stops where the old resources began, so a relocation section behind them is
// gone from it until move_relocations copies it back from the image.
section_placement place_in_place(const pe_image& image, std::size_t index) {
  section_placement placement;
  placement.section = image.sections[index];
  placement.header_at = image.section_table_offset + index * section_header_size;
  placement.replaced_raw_size = image.sections[index].raw_size;
  placement.out.assign(image.bytes.begin(), image.bytes.begin() + image.sections[index].raw_pointer);
  return placement;
}

// A new section after every other one, in the file and in memory; the old
// resource section stays where it is, unused.
section_placement place_appended(const pe_image& image) {
  section_placement placement;
  placement.appended = true;
  // Throws when the table has no free slot, before any bytes are copied.
  placement.header_at = new_section_header_offset(image);
  pe_section& section = placement.section;
  section.name = ".rsrc";
  section.characteristics = resource_characteristics;
  // The end of the highest section rounded up: an end of 0x7234 with an alignment of 0x1000 gives
  // 0x8000.
  section.virtual_address =
      clamp_u32(static_cast<std::int64_t>(align_up(sections_virtual_end(image.sections), image.section_alignment)));
  section.raw_pointer = clamp_u32(static_cast<std::int64_t>(align_up(image.sections_end, image.file_alignment)));
  // Drops the zero padding check_no_overlay allowed after the sections, then pads anew up to the
  // section's file position.
  placement.out.assign(image.bytes.begin(), image.bytes.begin() + static_cast<std::ptrdiff_t>(image.sections_end));
  placement.out.resize(section.raw_pointer, 0);
  // The section count in the COFF header must cover the new entry, or the loader would not map the
  // section.
  put_u16(placement.out, image.coff_offset + 2, static_cast<std::uint16_t>(image.sections.size() + 1));
  return placement;
}

// Puts the relocation section's data right after the rebuilt resources,
// in the file and in memory, and points its header and directory entry
// there. Its entries hold the RVAs of the places to fix up, never its own,
// so the bytes move unchanged.
void move_relocations(const pe_image& image, std::size_t index, const pe_section& resources,
                      std::vector<pe_section>& sections, std::vector<std::uint8_t>& out) {
  // Name, sizes and characteristics carry over; only the two positions change.
  pe_section moved = image.sections[index];
  // The caller has already padded the output to the file alignment, so this position is aligned.
  moved.raw_pointer = static_cast<std::uint32_t>(out.size());
  out.insert(out.end(), image.bytes.begin() + image.sections[index].raw_pointer,
             image.bytes.begin() + image.sections[index].raw_pointer + image.sections[index].raw_size);
  pad_to(out, image.file_alignment);
  // Depends on the final virtual size of the resources, which the caller must set before this
  // call.
  const std::uint64_t address = align_up(virtual_end(resources), image.section_alignment);
  if (out.size() > 0xFFFFFFFFu || address > 0xFFFFFFFFu) throw format_error("the branded executable would be larger than 4 GiB");
  moved.virtual_address = static_cast<std::uint32_t>(address);
  write_section_header(out, image.section_table_offset + index * section_header_size, moved);
  // The caller computes SizeOfImage from this list, so it has to see the new address.
  sections[index] = moved;
  const data_directory& old = image.directories[base_relocation_directory];
  const std::size_t entry = image.optional_offset + data_directories + 8 * base_relocation_directory;
  // Keeps the directory's offset within its section: 0x9010 in a section at 0x9000 becomes 0xB010
  // when that moves to 0xB000. The size stays as it was.
  put_u32(out, entry, old.address - image.sections[index].virtual_address + moved.virtual_address);
}

}  // namespace

// Takes the bytes over and checks from the outside in: DOS header, PE signature, COFF header,
// optional header, section table, then the directories that point into them. Each step relies on
// offsets the one before has established.
pe_image read_pe_image(std::vector<std::uint8_t> bytes) {
  pe_image image;
  image.bytes = std::move(bytes);
  const byte_cursor file(image.bytes);
  if (file.size() < 64 || file.u8(0, "") != 'M' || file.u8(1, "") != 'Z')
    throw format_error("not a PE file (no MZ header)");
  // The 64-byte minimum above guarantees that this field exists.
  const std::uint32_t pe_offset = file.u32(0x3C, "the DOS header");
  if (!file.has(pe_offset, 4) || file.u32(pe_offset, "") != 0x00004550)
    throw format_error("not a PE file (no PE signature)");
  image.coff_offset = pe_offset + std::size_t{4};
  if (!file.has(image.coff_offset, 20)) inconsistent("the COFF header lies outside the file");
  const std::uint16_t section_count = file.u16(image.coff_offset + 2, "the COFF header");
  const std::uint16_t optional_size = file.u16(image.coff_offset + 16, "the COFF header");
  image.optional_offset = image.coff_offset + 20;
  read_optional_header(file, optional_size, image);
  // Uses the size the COFF header states, not a fixed one, since the optional header varies with
  // its number of directories.
  image.section_table_offset = image.optional_offset + optional_size;
  read_sections(file, section_count, image);

  if (image.resources.address == 0 || image.resources.size == 0) throw format_error("no resource section");
  // 16 bytes is the header of a resource directory. replace_resource_section repeats this lookup
  // and uses the index without testing for -1.
  if (section_of_rva(image, image.resources.address, 16) < 0)
    inconsistent("the resource directory lies in no section");
  if ((image.certificates.address != 0 || image.certificates.size != 0) &&
      !file.has(image.certificates.address, image.certificates.size))
    inconsistent("the certificate table lies outside the file");
  return image;
}

// Goes by the extent in memory, so a range may lie in a part of the section with no bytes in the
// file; file_offset_of_rva is the stricter lookup. Gives -1 when no section holds the whole range.
int section_of_rva(const pe_image& image, std::uint64_t rva, std::uint64_t size) {
  for (std::size_t i = 0; i < image.sections.size(); ++i) {
    const pe_section& section = image.sections[i];
    if (rva >= section.virtual_address && rva + size <= virtual_end(section)) return static_cast<int>(i);
  }
  return -1;
}

std::uint64_t file_offset_of_rva(const pe_image& image, std::uint64_t rva, std::uint64_t size, const char* what) {
  for (const pe_section& section : image.sections) {
    if (rva < section.virtual_address) continue;
    const std::uint64_t inside = rva - section.virtual_address;
    // Both limits matter: file data may run past the virtual size as padding, and memory may run
    // past the file data as zeros. With a section at 0x1000 stored at 0x400, RVA 0x1234 gives
    // 0x634.
    if (inside + size <= section.raw_size && inside + size <= virtual_end(section) - section.virtual_address)
      return section.raw_pointer + inside;
  }
  throw format_error(std::string(what) + " lies outside the file's section data");
}

pe_image strip_certificates(const pe_image& image) {
  const std::uint64_t start = image.certificates.address;
  const std::uint64_t end = start + image.certificates.size;
  // Up to 7 bytes after the table are accepted as padding to 8. An image without a certificate
  // table is refused here too, as its start and end are both 0.
  if (start < image.sections_end || align_up(end, 8) < image.bytes.size())
    throw format_error("the certificate table is not at the end of the file; cannot strip it");
  std::vector<std::uint8_t> bytes(image.bytes.begin(), image.bytes.begin() + static_cast<std::ptrdiff_t>(start));
  const std::size_t entry = image.optional_offset + data_directories + 8 * certificate_directory;
  // Both fields are cleared, because either one alone still marks the image as signed for
  // replace_resource_section.
  put_u32(bytes, entry, 0);
  put_u32(bytes, entry + 4, 0);
  // Parsing again brings the recorded directories into line with the shortened bytes.
  return read_pe_image(std::move(bytes));
}

// The PE checksum: a 16-bit sum with carries added back in, plus the file length. For example
// 0xFFFF + 0x0002 = 0x10001, which folds to 0x0002.
std::uint32_t pe_checksum(const std::vector<std::uint8_t>& file, std::size_t checksum_offset) {
  // The field's own four bytes count as zero wherever they lie.
  const auto byte_at = [&](std::size_t i) -> std::uint32_t {
    // Below the field the subtraction wraps round to a large number; the second test settles those
    // positions for certain.
    return i - checksum_offset < 4 && i >= checksum_offset ? 0 : file[i];
  };
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < file.size(); i += 2) {
    // Words are taken low byte first; a last odd byte counts as a word with a high byte of 0.
    sum += byte_at(i) | (i + 1 < file.size() ? byte_at(i + 1) << 8 : 0);
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<std::uint32_t>(sum + file.size());
}

std::vector<std::uint8_t> replace_resource_section(
    const pe_image& image, const std::function<std::vector<std::uint8_t>(std::uint32_t rva)>& build) {
  if (image.certificates.address != 0 || image.certificates.size != 0)
    throw format_error("the executable is signed; strip the signature first");
  // Runs before placement, since both ways of placing drop what follows the sections.
  check_no_overlay(image);
  const std::size_t index = static_cast<std::size_t>(section_of_rva(image, image.resources.address, 16));
  std::vector<pe_section> sections = image.sections;
  // Plain rebuild first, then a rebuild with the relocations moved behind, and a new section only
  // when neither works. Appending needs a free header slot and leaves the old section's space in
  // the file.
  const int relocations = can_rebuild_in_place(sections, index) ? -1 : relocations_after(image, index);
  const bool appended = !can_rebuild_in_place(sections, index) && relocations < 0;
  section_placement placement = appended ? place_appended(image) : place_in_place(image, index);
  pe_section& fresh = placement.section;
  std::vector<std::uint8_t>& out = placement.out;

  // Resource data entries store RVAs, so the content can be built only once the section's address
  // is fixed.
  const std::vector<std::uint8_t> content = build(fresh.virtual_address);
  // The output ends exactly at the section's raw pointer here, so the content lands where the
  // header will say.
  out.insert(out.end(), content.begin(), content.end());
  pad_to(out, image.file_alignment);
  // Tested before the sizes are narrowed to 32 bits.
  if (out.size() > 0xFFFFFFFFu || fresh.virtual_address == 0xFFFFFFFFu)
    throw format_error("the branded executable would be larger than 4 GiB");
  // The virtual size is exact, the raw size includes the padding: 0x1234 bytes with a file
  // alignment of 0x200 give a raw size of 0x1400.
  fresh.virtual_size = static_cast<std::uint32_t>(content.size());
  fresh.raw_size = static_cast<std::uint32_t>(out.size() - fresh.raw_pointer);
  write_section_header(out, placement.header_at, fresh);
  if (placement.appended)
    sections.push_back(fresh);
  else
    sections[index] = fresh;
  const std::size_t optional = image.optional_offset;
  // Comes after the sizes of the new section are set, as the relocations are placed behind its
  // end.
  if (relocations >= 0) move_relocations(image, static_cast<std::size_t>(relocations), fresh, sections, out);
  if (appended) {
    // Nothing refers to the old tree any more; zeroed, no reader finds a
    // stale copy of the resources in it.
    const pe_section& old = image.sections[index];
    std::fill(out.begin() + old.raw_pointer, out.begin() + old.raw_pointer + old.raw_size, 0);
  }

  const std::size_t resource_entry = optional + data_directories + 8 * resource_directory;
  put_u32(out, resource_entry, fresh.virtual_address);
  put_u32(out, resource_entry + 4, fresh.virtual_size);
  // Uses the updated list, so an appended section or moved relocations count towards the image's
  // size in memory.
  put_u32(out, optional + size_of_image,
          clamp_u32(static_cast<std::int64_t>(align_up(sections_virtual_end(sections), image.section_alignment))));
  const std::uint32_t initialized = byte_cursor(out).u32(optional + size_of_initialized_data, "");
  // Signed 64-bit, so the subtraction may go below zero before clamping. In place, 0x5000 - 0x1000
  // + 0x1400 = 0x5400; an appended section subtracts nothing. Moved relocations keep their raw
  // size and need no correction.
  put_u32(out, optional + size_of_initialized_data,
          clamp_u32(std::int64_t{initialized} - placement.replaced_raw_size + fresh.raw_size));
  put_u32(out, checksum_offset(image), 0);
  // Must stay the last write: a byte changed afterwards would make the stored checksum wrong.
  put_u32(out, checksum_offset(image), pe_checksum(out, checksum_offset(image)));
  return out;
}

