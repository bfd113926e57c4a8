/*
 * Decodes one directory record from raw bytes into a listing_record, or names the reason it
 * cannot. Each check relies on the ones before it: the header must fit before its fields are read,
 * and the name length must be sound before the next offset is judged against it. The caller's
 * record is written only after the last check.
 */
#include "file_handles/listing_record.h"

namespace {

constexpr std::size_t attributes_at = 56;
constexpr std::size_t name_length_at = 60;
constexpr std::size_t ea_size_at = 64;

// Built low byte first from single bytes, so neither alignment nor host byte order matters: 10 01
// 00 00 in hex gives 272.
std::uint32_t read_u32(const unsigned char* at) {
  return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
         static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

}  // namespace

std::size_t listing_name_offset(listing_layout layout) { return layout == listing_layout::id_both ? 104 : 68; }

listing_record_fault read_listing_record(const unsigned char* bytes, std::size_t size, std::size_t offset,
                                         listing_layout layout, listing_record* record) {
  // The name offset doubles as the header size; even the smaller, 68, covers the last fixed field
  // read, bytes 64 to 67.
  const std::size_t name_at = listing_name_offset(layout);
  // Subtractions only, so no sum can wrap.
  if (offset > size || size - offset < name_at) return listing_record_fault::header_past_end;
  const unsigned char* start = bytes + offset;
  const std::uint32_t name_bytes = read_u32(start + name_length_at);
  if (name_bytes == 0 || name_bytes % 2 != 0) return listing_record_fault::bad_name_length;
  if (name_bytes > size - offset - name_at) return listing_record_fault::name_past_end;
  // In the full layout a 10-byte name ends at 78, so the next record starts at 80 or later; with
  // 200 bytes left it starts at 128 at the latest, since 68 must remain.
  const std::uint32_t next = read_u32(start);
  // A next record must begin past this one's name and leave room for its
  // own header; anything else would have the walk read outside the answer
  // or loop on the same bytes.
  if (next != 0 && (next % 8 != 0 || next < name_at + name_bytes || next > size - offset - name_at))
    return listing_record_fault::next_past_end;
  record->name.resize(name_bytes / 2);
  for (std::size_t i = 0; i < name_bytes / 2; ++i)
    record->name[i] = static_cast<wchar_t>(start[name_at + 2 * i] | start[name_at + 2 * i + 1] << 8);
  record->attributes = read_u32(start + attributes_at);
  record->ea_size = read_u32(start + ea_size_at);
  record->next_entry_offset = next;
  return listing_record_fault::ok;
}

const char* describe_listing_fault(listing_record_fault fault) {
  switch (fault) {
    case listing_record_fault::ok:
      return "no fault";
    case listing_record_fault::header_past_end:
      return "a record runs past the end of the listing's answer";
    case listing_record_fault::name_past_end:
      return "a name runs past the end of the listing's answer";
    case listing_record_fault::bad_name_length:
      return "a record has an empty or odd name length";
    case listing_record_fault::next_past_end:
      return "a next-record offset points past the end of the listing's answer";
  }
  // Reached only by a value outside the enumerators.
  return "unknown fault";
}
