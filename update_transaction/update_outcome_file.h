#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// update.outcome in the base directory: what the last transactional attempt
// did with a staged update, for the application to read after its restart
// and for the launcher to count failed attempts of the same update. UTF-8,
// LF line ends, exactly these lines in order:
//
//   launcher-update-outcome 1
//   result=applied|rolled-back|deferred|on-probation|reverted
//   update=<the seal's line; empty for an unsealed update>
//   attempts=<failed attempts of this same update so far; 0 when applied>
//   reason=<the report line, for rolled-back, deferred or reverted>
//
// then, for on-probation and reverted only, the failed starts of the
// update on probation and their exit statuses (decimal, or 0x and eight hex
// digits from 0x10000 on, comma-separated):
//
//   starts=<failed starts so far>
//   statuses=<status,status,...>
//
// and, once an update has been reverted, in every later record:
//
//   reverted=<the seal's line of the last update reverted>
//
// Readers ignore keys they do not know and refuse any other first line, so
// that a later version can add keys, and a new format takes a new number.

enum class outcome_kind { applied, rolled_back, deferred, on_probation, reverted };

struct update_outcome_record {
  outcome_kind result = outcome_kind::applied;
  std::string update;  // the seal's line, UTF-8
  std::uint32_t attempts = 0;
  std::string reason;  // the report line, UTF-8
  std::uint32_t starts = 0;  // failed starts on probation
  std::string statuses;      // their statuses, as the text writes them
  std::string reverted;      // the seal of the last reverted update; empty: none
};

// The text of a record. A CR or LF inside the seal or the reason would end
// its line early and make the next part read as a key of its own, so each
// becomes a space. Pure.
std::string encode_update_outcome(const update_outcome_record& record);

// Reads a record from text written by encode_update_outcome or a later
// version of it. A CR before an LF is dropped. Returns false, with `record`
// unspecified, when the first line is not "launcher-update-outcome 1" or
// when "result" is missing or unknown or "attempts" or "starts" is no
// decimal number that fits 32 bits; unknown keys and lines without '=' are ignored, and of
// a repeated key the last counts. Pure.
bool decode_update_outcome(std::string_view text, update_outcome_record* record);

// Replaces base\update.outcome with the record's text as one step: written
// to base\update.outcome.new, its data flushed (FlushFileBuffers), then
// renamed over the old record (MoveFileExW, replacing), so that a reader
// sees either the old record or the new one, never part of one; after a
// power cut that holds as far as NTFS's log keeps the rename whole, which
// it documents as a consistent volume (no flush of a rename is
// documented). A rename that another process blocks for a moment (a reader
// holding the old record) is retried as the merge's steps are. Throws
// launch_error("write update outcome", path, code) on failure; the
// temporary file is then deleted.
void write_update_outcome(const std::wstring& base_directory, const update_outcome_record& record);

// Reads base\update.outcome. Returns false when there is none, and when what
// stands there is no record that decode_update_outcome accepts (as good as
// none: the launcher counts no attempts from it). Throws
// launch_error("read update outcome", path, code) when the file is there but
// cannot be read.
bool read_update_outcome(const std::wstring& base_directory, update_outcome_record* record);
