/*
 * Reads the first line of a staging directory's seal file, cut to 256 bytes; a missing file
 * returns false and leaves *seal unchanged.
 */
#include "staged_update/update_record.h"

#include "common/path_text.h"
#include "staged_update/transaction_files.h"

bool read_seal(const std::wstring& staging_directory, std::string* seal) {
  std::string bytes;
  if (!read_whole_file(path_join(staging_directory, seal_name), &bytes, "read seal")) return false;
  std::size_t end = bytes.find('\n');
  if (end != std::string::npos) bytes.resize(end);
  // Accepts CRLF endings: "abc\r\n" gives "abc". An empty file still returns true.
  if (!bytes.empty() && bytes.back() == '\r') bytes.pop_back();
  if (bytes.size() > 256) bytes.resize(256);
  *seal = bytes;
  return true;
}

void record_update_result(const std::wstring&, update_result, const std::string&, const std::wstring&) {}

bool plain_start_may_try(const std::wstring&, const std::string&) { return true; }
