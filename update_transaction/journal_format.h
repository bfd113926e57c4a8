#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The bytes of update.journal, the plan of one transactional update. It is
// written once, before the first change, and read only by a start that
// finds it (an update was interrupted). No windows.h: it is pure byte work,
// fuzzed natively.

// One step of the plan, in the order the update takes them. Paths are
// relative to the base directory (and, for a staged file, equally to the
// staging directory), with '\' between names.
enum class journal_step_kind : std::uint8_t {
  remove_entry = 1,      // moved aside into the backup (a directory whole, a link as a link)
  create_directory = 2,  // absent before the update; created for a staged file
  place_file = 3,        // the staged file; what stands at its place is moved aside first
};

struct journal_step {
  journal_step_kind kind;
  std::wstring relative_path;
};

struct journal {
  // The name of this update's folder in update.backup; step i's backup is
  // that folder joined with the decimal number i.
  std::wstring generation;
  std::vector<journal_step> steps;
};

// Layout: the 8 bytes "LJOURNL1"; u32 step count; u32 length and the
// UTF-16LE units of the generation; per step u8 kind, u32 length and the
// units of its path; then the trailer: u32 length of everything before the
// trailer, u32 FNV-1a checksum of it, and the 8 bytes "LJEND001". Numbers
// are little-endian. A journal cut at any byte, or changed, fails to decode.
std::string encode_journal(const journal& plan);

// Decodes what encode_journal wrote. Returns false, leaving `plan` in an
// unspecified state, for anything else: a cut, a wrong checksum or length,
// an unknown kind, trailing bytes, an empty path or generation.
bool decode_journal(std::string_view bytes, journal* plan);
