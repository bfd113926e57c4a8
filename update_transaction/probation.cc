#include "update_transaction/probation.h"

#include <windows.h>

#include "common/code_page.h"
#include "common/launch_error.h"
#include "common/path_text.h"
#include "common/report.h"
#include "update_transaction/backup_cleanup.h"
#include "update_transaction/file_step.h"
#include "update_transaction/install_lock.h"
#include "update_transaction/journal_format.h"
#include "update_transaction/transaction_files.h"
#include "update_transaction/transactional_update.h"
#include "update_transaction/update_outcome_file.h"
#include "update_transaction/update_record.h"

namespace {

// The update on probation: its plan, its seal (read from the parked
// staging directory, empty for an unsealed update), the paths of its
// files, and the record that goes on from the last one (read_trial).
struct trial {
  std::wstring base;
  std::wstring backup_root;
  std::wstring generation;
  std::wstring probation;
  std::wstring confirmed;
  std::wstring revert_mark;
  journal plan;
  std::string seal;
  update_outcome_record record;
};

// Reads the update on probation, or false when there is none. The record
// goes on from the last one: its failed starts and statuses when that is
// of this update on probation (or of its revert), and the seal of the last
// reverted update in any case. A last record `applied` of this update means
// a confirmation was cut short after its record.
bool read_trial(const std::wstring& base, trial* update) {
  update->base = base;
  update->probation = path_join(base, probation_name);
  update->confirmed = path_join(base, confirmed_name);
  std::string bytes;
  if (!read_whole_file(update->probation, &bytes, "read update probation")) return false;
  // It was the journal, written whole and flushed before its first rename.
  if (!decode_journal(bytes, &update->plan))
    throw launch_error("read update probation", update->probation, std::wstring(), ERROR_INVALID_DATA);
  update->backup_root = path_join(base, backup_name);
  update->generation = path_join(update->backup_root, update->plan.generation);
  read_seal(update->generation + L"\\staging", &update->seal);
  update->revert_mark = update->generation + L".revert";

  update_outcome_record& record = update->record;
  update_outcome_record previous;
  bool known = false;
  try {
    known = read_update_outcome(base, &previous);
  } catch (const launch_error&) {
    // unreadable: counts nothing
  }
  record.update = update->seal;
  record.result = outcome_kind::on_probation;
  if (!known) return true;
  record.reverted = previous.reverted;
  if (previous.update != update->seal) return true;
  if (previous.result == outcome_kind::applied) record.result = outcome_kind::applied;
  if (previous.result == outcome_kind::on_probation || previous.result == outcome_kind::reverted) {
    record.starts = previous.starts;
    record.statuses = previous.statuses;
  }
  return true;
}

// Whether the application marked this update as working: update.confirmed's
// first line is its seal. The library writes it whole and renames it into
// place.
bool marked_confirmed(const trial& update) {
  std::string bytes;
  if (!read_whole_file(update.confirmed, &bytes, "read update confirmation")) return false;
  return bytes.compare(0, bytes.find_first_of("\r\n"), update.seal) == 0;
}

// The record informs; failing to write it changes nothing else.
void write_record(const trial& update) {
  file_step();
  try {
    write_update_outcome(update.base, update.record);
  } catch (const launch_error&) {
  }
}

// Ends probation: the record first, so that a start which still finds
// update.probation knows how it ended.
void end_probation(const trial& update) {
  write_record(update);
  delete_file(update.probation, "end probation");
  delete_file(update.confirmed, "end probation");
}

// Deletes the backup of the update that probation has ended: behind the
// application's next start when one follows (`now` false), else at once.
void discard(const trial& update, bool now) {
  if (now)
    discard_generation(update.backup_root, update.generation);
  else
    note_committed_backup(update.backup_root, update.generation);
}

void confirm(trial& update, bool now) {
  update_outcome_record& record = update.record;
  record.result = outcome_kind::applied;
  record.starts = 0;
  record.statuses.clear();
  end_probation(update);
  discard(update, now);
}

// Statuses as the application's failures are read: small ones in decimal,
// exception codes in hex.
void append_status(std::string& text, std::uint32_t status) {
  const unsigned radix = status < 0x10000 ? 10 : 16;
  char digits[12];
  char* first = digits + sizeof digits;
  do {
    *--first = "0123456789ABCDEF"[status % radix];
    status /= radix;
  } while (status != 0);
  if (radix == 16) *--first = 'x', *--first = '0';
  text.append(first, digits + sizeof digits);
}

// Puts every entry of the backup back, then records the revert; the mark
// says a revert has begun, so that a start which finds it finishes it.
void revert(trial& update) {
  const bool resuming = entry_exists(update.revert_mark, "query backup");
  if (!resuming) write_flushed_file(update.revert_mark, std::string(), "mark revert");
  revert_committed_update(update.base, update.plan, resuming);
  update_outcome_record& record = update.record;
  record.result = outcome_kind::reverted;
  record.reason = "launcher: update reverted after ";
  append_status(record.reason, record.starts);
  record.reason += " failed starts (statuses ";
  record.reason += record.statuses;
  record.reason += ")";
  if (!update.seal.empty()) record.reverted = update.seal;
  end_probation(update);
  delete_file(update.revert_mark, "end probation");
  report_failure(widen_lossy(record.reason));  // ASCII: digits, commas and words
  // The previous version starts next.
  discard(update, false);
}

// Reverts when no other instance of the application runs (its open files
// would break); otherwise the update stays on probation for the next start.
bool revert_when_alone(trial& update, install_lock& lock) {
  if (!wait_for_sole_instance(lock)) {
    report_failure(L"launcher: revert deferred: another instance still runs");
    return false;
  }
  revert(update);
  share_instance_again(lock);
  return true;
}

}  // namespace

void commit_to_probation(const std::wstring& base_directory) {
  // A mark left from an earlier update must not confirm this one.
  delete_file(path_join(base_directory, confirmed_name), "commit: delete confirmation");
  rename_entry(path_join(base_directory, journal_name), path_join(base_directory, probation_name), false,
               std::wstring());
}

std::uint64_t probation_stamp(const std::wstring& base_directory) {
  return last_write_stamp(path_join(base_directory, probation_name));
}

bool settle_probation_at_start(const std::wstring& base_directory, install_lock& lock, const probation_rules& rules) {
  trial update;
  if (!read_trial(base_directory, &update)) return false;
  if (entry_exists(update.revert_mark, "query backup")) {
    revert(update);
    return false;
  }
  if (update.record.result == outcome_kind::applied || marked_confirmed(update)) {
    confirm(update, false);
    return false;
  }
  return update.record.starts < rules.starts || !revert_when_alone(update, lock);
}

bool confirm_probation(const std::wstring& base_directory) {
  trial update;
  if (!read_trial(base_directory, &update)) return false;
  confirm(update, false);
  return true;
}

bool settle_probation_after_run(const std::wstring& base_directory, install_lock& lock, const probation_rules& rules,
                                std::uint32_t status, std::uint64_t elapsed_ms) {
  // The update on probation now is the one this run was of: no merge runs
  // while an application does. Another launcher may end that probation,
  // and merge another update, while this one waits for the update range.
  const std::uint64_t ran = probation_stamp(base_directory);
  if (ran == 0) return false;
  // As for an update request: the instance range first, so that two
  // launchers ending at once do not each hold what the other waits for.
  unlock_instance(lock);
  lock_update(lock);
  bool reverted = false;
  trial update;
  if (probation_stamp(base_directory) == ran && read_trial(base_directory, &update)) {
    update_outcome_record& record = update.record;
    if (status == 0 || elapsed_ms >= rules.seconds * 1000ull || record.result == outcome_kind::applied ||
        marked_confirmed(update)) {
      // The launcher ends after this run.
      confirm(update, true);
    } else {
      ++record.starts;
      if (!record.statuses.empty()) record.statuses += ",";
      append_status(record.statuses, status);
      write_record(update);
      if (record.starts >= rules.starts) reverted = revert_when_alone(update, lock);
    }
  }
  if (reverted && !lock.instance_held) lock_instance_shared(lock);
  unlock_update(lock);
  return reverted;
}
