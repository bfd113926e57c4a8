#include "update_transaction/update_record.h"

#include "common/code_page.h"
#include "common/launch_error.h"
#include "common/path_text.h"
#include "update_transaction/transaction_files.h"
#include "update_transaction/update_outcome_file.h"

namespace {

// A plain start stops trying a sealed update after this many failures; an
// update request still tries it.
constexpr std::uint32_t plain_start_attempts = 3;

// The record of the last attempt, or false when there is none to go by: a
// record that cannot be read counts no attempts.
bool last_record(const std::wstring& base_directory, update_outcome_record* record) {
  try {
    return read_update_outcome(base_directory, record);
  } catch (const launch_error&) {
    return false;
  }
}

// Failed attempts of `seal` that the last record holds.
std::uint32_t failed_attempts(const std::wstring& base_directory, const std::string& seal) {
  update_outcome_record previous;
  if (!last_record(base_directory, &previous)) return 0;
  if (previous.update != seal || previous.result == outcome_kind::applied) return 0;
  return previous.attempts;
}

}  // namespace

bool read_seal(const std::wstring& staging_directory, std::string* seal) {
  std::string bytes;
  if (!read_whole_file(path_join(staging_directory, seal_name), &bytes, "read seal")) return false;
  std::size_t end = bytes.find('\n');
  if (end != std::string::npos) bytes.resize(end);
  if (!bytes.empty() && bytes.back() == '\r') bytes.pop_back();
  if (bytes.size() > 256) bytes.resize(256);
  *seal = bytes;
  return true;
}

bool record_update_result(const std::wstring& base_directory, update_result result, const std::string& seal,
                          const std::wstring& reason) {
  update_outcome_record record;
  record.update = seal;
  record.reason = utf8_lossy(reason);
  std::uint32_t failed = failed_attempts(base_directory, seal);
  update_outcome_record previous;
  if (last_record(base_directory, &previous)) record.reverted = previous.reverted;
  switch (result) {
    case update_result::applied:
      record.result = outcome_kind::applied;
      record.reason.clear();
      break;
    case update_result::rolled_back:
      record.result = outcome_kind::rolled_back;
      record.attempts = failed + 1;
      break;
    case update_result::on_probation:
      record.result = outcome_kind::on_probation;
      record.reason.clear();
      break;
    case update_result::deferred:
      // Other instances running is no fault of the update.
      record.result = outcome_kind::deferred;
      record.attempts = failed;
      break;
  }
  // The record informs; failing to write it must not turn an applied
  // update into a failure, nor hide the error of a rolled-back one.
  try {
    write_update_outcome(base_directory, record);
    return true;
  } catch (const launch_error&) {
    return false;
  }
}

void begin_update_attempt(const std::wstring& base_directory, const std::string& seal) {
  // Read strictly: a record that is there but cannot be read would count
  // every attempt as the first.
  update_outcome_record previous;
  std::uint32_t failed = 0;
  update_outcome_record record;
  if (read_update_outcome(base_directory, &previous)) {
    if (previous.update == seal && previous.result != outcome_kind::applied) failed = previous.attempts;
    record.reverted = previous.reverted;
  }
  record.result = outcome_kind::rolled_back;
  record.update = seal;
  record.attempts = failed;
  record.reason = "launcher: an attempt of this update began and did not finish";
  write_update_outcome(base_directory, record);
}

bool plain_start_may_try(const std::wstring& base_directory, const std::string& seal) {
  return failed_attempts(base_directory, seal) < plain_start_attempts;
}

bool was_reverted(const std::wstring& base_directory, const std::string& seal) {
  update_outcome_record record;
  return !seal.empty() && last_record(base_directory, &record) && record.reverted == seal;
}
