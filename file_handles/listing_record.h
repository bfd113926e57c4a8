#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Reading one record of a directory listing's answer (NtQueryDirectoryFile)
// out of the bytes the file system returned. The answer comes from a file
// system driver, maybe a network redirector or a user-mode file system, so
// every offset and length in it is checked against the bytes returned
// before use; nothing is cast onto the buffer. Pure byte work: no windows.h.

// The two directory-information classes the listing asks for, by their
// record layouts (MS-FSCC 2.4.17 and 2.4.14). Both hold the attributes at
// byte 56, the name's length in bytes at 60 and the extended-attribute size
// (the reparse tag for a reparse point) at 64; the name starts at 104 in the
// first and at 68 in the second.
enum class listing_layout {
  id_both,  // FileIdBothDirectoryInformation
  full,     // FileFullDirectoryInformation
};

// One record as read: its name (UTF-16 units, each widened to wchar_t),
// attributes, extended-attribute size and the offset of the next record
// relative to this one (0: this is the last).
struct listing_record {
  std::wstring name;
  std::uint32_t attributes = 0;
  std::uint32_t ea_size = 0;
  std::uint32_t next_entry_offset = 0;
};

// Why a record was refused; ok when it was read.
enum class listing_record_fault {
  ok,
  header_past_end,  // the record's fixed part does not fit in the bytes returned
  name_past_end,    // its name runs past them
  bad_name_length,  // an empty name, or an odd number of bytes
  next_past_end,    // the next record would start at or past them, or not 8-byte aligned
};

// Reads the record at byte `offset` of the `size` bytes returned. A record
// whose next offset is not 0 must leave room for a record header after it
// within `size` and keep 8-byte alignment, as every file system lays them
// out. Returns the fault, with `record` filled only when ok.
listing_record_fault read_listing_record(const unsigned char* bytes, std::size_t size, std::size_t offset,
                                         listing_layout layout, listing_record* record);

// The offset of the name in a record of `layout`.
std::size_t listing_name_offset(listing_layout layout);

// A fault in words for a report ("record past the end of the answer", ...).
const char* describe_listing_fault(listing_record_fault fault);
