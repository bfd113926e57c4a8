#include "update_transaction/install_lock.h"

#include <windows.h>

#include "common/decimal_text.h"
#include "common/file_status.h"
#include "common/launch_error.h"
#include "common/path_text.h"
#include "common/report.h"
#include "file_handles/retry.h"
#include "update_transaction/probation.h"
#include "update_transaction/transaction_files.h"
#include "update_transaction/transactional_update.h"
#include "update_transaction/update_outcome_file.h"
#include "update_transaction/update_record.h"

namespace {

// One byte each (see the header); the file holds no data, and LockFileEx
// may lock bytes past its end.
constexpr DWORD update_offset = 0;
constexpr DWORD instance_offset = 1;

// Locks one byte. The handle is synchronous, so a request that has to wait
// blocks in the call until it is granted, which is all the waiting the
// update range needs; the instance range is only ever asked for with
// LOCKFILE_FAIL_IMMEDIATELY, polled. (An overlapped handle would allow a
// bounded wait, but Wine 8 never completes a pending overlapped lock, and
// no caller needs the bound.) Returns 0 or the system error code.
DWORD lock_byte(HANDLE file, DWORD offset, DWORD flags) {
  OVERLAPPED overlapped{};
  overlapped.Offset = offset;
  if (::LockFileEx(file, flags, 0, 1, 0, &overlapped)) return 0;
  return ::GetLastError();
}

DWORD unlock_byte(HANDLE file, DWORD offset) {
  OVERLAPPED overlapped{};
  overlapped.Offset = offset;
  if (::UnlockFileEx(file, 0, 1, 0, &overlapped)) return 0;
  return ::GetLastError();
}

void check(DWORD code, const char* step, const install_lock& lock) {
  if (code != 0) throw launch_error(step, lock.path, std::wstring(), code);
}

}  // namespace

namespace {

// No SECURITY_ATTRIBUTES: the handle is not inheritable. GENERIC_READ is
// the least access LockFileEx accepts. No FILE_SHARE_DELETE: while anyone
// holds the lock, nobody can delete or rename the file (with POSIX
// deletion a repair tool could unlink a held lock, and the next launcher
// would make a second file and merge beside the first one's merge). Once
// no one holds it, it deletes like any file (an uninstaller).
HANDLE open_lock_file(const std::wstring& path, DWORD disposition) {
  return ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, disposition,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// What a directory that refuses a new file answers: access denied (a
// standard user under Program Files, Controlled Folder Access), write
// protected (read-only media) or not supported (some read-only shares).
bool refuses_new_files(DWORD code) {
  return code == ERROR_ACCESS_DENIED || code == ERROR_WRITE_PROTECT || code == ERROR_NOT_SUPPORTED;
}

}  // namespace

install_lock open_install_lock(const std::wstring& base_directory) {
  install_lock lock;
  lock.path = path_join(base_directory, L"update.lock");
  // OPEN_ALWAYS creates it the first time; the lock is the same whoever
  // created the file.
  lock.file = unique_handle(open_lock_file(lock.path, OPEN_ALWAYS));
  if (lock.file.valid()) return lock;
  const DWORD code = ::GetLastError();
  if (!refuses_new_files(code)) throw launch_error("open update lock", lock.path, std::wstring(), code);
  // A directory that refuses new files may still hold the lock (made by
  // the installer, or before the directory became read-only); opening
  // what is there asks for nothing to be created.
  lock.file = unique_handle(open_lock_file(lock.path, OPEN_EXISTING));
  if (lock.file.valid()) return lock;
  const DWORD existing = ::GetLastError();
  if (!is_absent_code(existing)) throw launch_error("open update lock", lock.path, std::wstring(), existing);
  lock.unavailable = code;
  return lock;
}

void lock_update(install_lock& lock) {
  check(lock_byte(lock.file.get(), update_offset, LOCKFILE_EXCLUSIVE_LOCK), "lock for update", lock);
  lock.update_held = true;
}

void unlock_update(install_lock& lock) {
  check(unlock_byte(lock.file.get(), update_offset), "unlock update", lock);
  lock.update_held = false;
}

void lock_instance_shared(install_lock& lock) {
  check(lock_byte(lock.file.get(), instance_offset, 0), "lock instance", lock);
  lock.instance_held = true;
  lock.instance_exclusive = false;
}

void unlock_instance(install_lock& lock) {
  check(unlock_byte(lock.file.get(), instance_offset), "unlock instance", lock);
  lock.instance_held = false;
  lock.instance_exclusive = false;
}

bool wait_for_sole_instance(install_lock& lock, std::uint32_t bound_ms) {
  // A lock cannot be converted in place, and our own shared lock would
  // refuse our exclusive request like anyone else's. Nobody can take the
  // range between the two steps: that needs the update range, which we
  // hold.
  if (lock.instance_held) unlock_instance(lock);
  // Other applications may be ending right now (their launchers release
  // the range when they exit), so a refusal is asked again after a pause
  // that grows, as a momentarily held file is.
  retry_result result = retry_transient(
      [&] {
        DWORD code = lock_byte(lock.file.get(), instance_offset, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY);
        return attempt_result{code, code == ERROR_LOCK_VIOLATION};
      },
      bound_ms);
  if (result.code == 0) {
    lock.instance_held = true;
    lock.instance_exclusive = true;
    return true;
  }
  if (result.code != ERROR_LOCK_VIOLATION)
    throw launch_error("lock instance", lock.path, std::wstring(), result.code, result.waited_ms);
  lock_instance_shared(lock);
  return false;
}

void share_instance_again(install_lock& lock) {
  // The same gap as above, equally closed by the update range.
  if (lock.instance_held) unlock_instance(lock);
  lock_instance_shared(lock);
}

namespace {

// The report of a deferred update, in the shape of the launcher's other
// report lines; it goes to standard error, and the application starts.
std::wstring deferred_report(std::uint32_t waited_ms) {
  std::wstring seconds = decimal_text(waited_ms / 1000) + L"." + decimal_text(waited_ms % 1000 / 100);
  return L"launcher: update deferred: another instance of the application still runs (waited " + seconds +
         L" s); the update stays staged";
}

// While holding the update range: applies the staged update when no other
// instance of the application runs. Returns false when nothing is staged.
// The attempt is counted before it begins (begin_update_attempt); a plain
// start (`plain_start`) whose count cannot be written does not try.
bool apply_when_alone(const std::wstring& base_directory, install_lock& lock, bool plain_start) {
  const std::wstring staging = path_join(base_directory, L"update");
  file_status staged = query_status(staging, "query staging directory");
  if (!staged.exists || !staged.is_directory) return false;
  std::string seal;
  if (read_seal(staging, &seal) && was_reverted(base_directory, seal)) {
    // Reverted once for failing to start: never applied again.
    report_failure(L"launcher: update not applied: it was reverted");
    return false;
  }
  if (!wait_for_sole_instance(lock)) {
    std::wstring report = deferred_report(sole_instance_bound_ms);
    record_update_result(base_directory, update_result::deferred, seal, report);
    report_failure(report);
    return true;
  }
  try {
    begin_update_attempt(base_directory, seal);
  } catch (launch_error& error) {
    // An update request is the user's own, one at a time: it is tried.
    if (plain_start) {
      error.step = "update not tried, its attempt cannot be counted: " + error.step;
      throw;
    }
  }
  apply_transactional_update(base_directory);
  share_instance_again(lock);
  return true;
}

// Whether an interrupted update is left to finish: the journal decides.
bool journal_left(const std::wstring& base_directory) {
  return entry_exists(path_join(base_directory, journal_name), "query journal");
}

// A start where base\update.lock cannot exist: nothing can have been
// written beside it since, so there is no update to apply and no backup
// to make. Only an interrupted update (a journal) needs the lock.
void start_without_lock(const std::wstring& base_directory, const install_lock& lock) {
  if (journal_left(base_directory))
    throw launch_error("finish interrupted update: open update lock", lock.path, std::wstring(), lock.unavailable);
  report_failure(describe_error(
      launch_error("updates skipped, no lock here: open update lock", lock.path, std::wstring(), lock.unavailable)));
}

// The last write time of update.outcome, 0 when there is none: each record
// is a new file renamed over the old one, so a new record shows here.
std::uint64_t outcome_stamp(const std::wstring& base_directory) {
  return last_write_stamp(path_join(base_directory, L"update.outcome"));
}

// Whether another launcher applied the update since `before` was taken:
// update.outcome is a new record that says applied.
bool applied_since(const std::wstring& base_directory, std::uint64_t before) {
  if (outcome_stamp(base_directory) == before) return false;
  update_outcome_record record;
  try {
    // A merge now leaves its update on probation (probation.h).
    return read_update_outcome(base_directory, &record) &&
           (record.result == outcome_kind::applied || record.result == outcome_kind::on_probation);
  } catch (const launch_error&) {
    return false;
  }
}

}  // namespace

void take_start_turn(const std::wstring& base_directory, install_lock& lock, const probation_rules& rules) {
  if (!lock.file.valid()) {
    start_without_lock(base_directory, lock);
    return;
  }
  lock_update(lock);
  bool settling = false;
  try {
    recover_interrupted_update(base_directory);
    // A revert that cannot finish leaves a mixed tree, which nothing may
    // start on, so its failure is never passed over below. A sealed update
    // is applied only from a version that has been confirmed.
    settling = true;
    const bool on_probation = settle_probation_at_start(base_directory, lock, rules);
    settling = false;
    std::string seal;
    if (!on_probation && read_seal(path_join(base_directory, L"update"), &seal) &&
        plain_start_may_try(base_directory, seal))
      apply_when_alone(base_directory, lock, true);
  } catch (const launch_error& error) {
    // Without a journal the installation is whole: entirely old (nothing
    // moved, or the undo finished) or entirely new. The failure is counted
    // (begin_update_attempt) and reported, and the application starts on
    // what is known to be good rather than every start ending in the
    // error. A journal left means a mixed tree: nothing may start on it.
    if (settling || journal_left(base_directory)) throw;
    report_failure(describe_error(error));
  }
  // A failed merge may have left the instance range exclusive.
  if (!lock.instance_held || lock.instance_exclusive) share_instance_again(lock);
  unlock_update(lock);
}

bool take_update_turn(const std::wstring& base_directory, install_lock& lock) {
  const std::wstring staging = path_join(base_directory, L"update");
  if (!lock.file.valid()) {
    // No lock, so no merge; a request with something staged is refused.
    if (!query_status(staging, "query staging directory").exists) return false;
    throw launch_error("apply update: open update lock", lock.path, std::wstring(), lock.unavailable);
  }
  // Asked while this launcher still holds the instance range, which no
  // merge runs without: whatever is staged now is still unmerged.
  const bool staged_at_request = query_status(staging, "query staging directory").exists;
  std::uint64_t before = outcome_stamp(base_directory);
  // An update on probation now is the one this application ran: no merge
  // runs while it does. Another launcher may end that probation, and merge
  // another update, while this one waits for the update range.
  const std::uint64_t trial = probation_stamp(base_directory);
  unlock_instance(lock);
  lock_update(lock);
  // Asking for an update is a run that ended well. Confirming the same
  // probation means no other launcher merged meanwhile, so the record that
  // the confirmation writes is no sign of one.
  if (trial != 0 && probation_stamp(base_directory) == trial && confirm_probation(base_directory))
    before = outcome_stamp(base_directory);
  bool run_again = apply_when_alone(base_directory, lock, false);
  // Two applications that asked at once: the other launcher merged this
  // update while we waited, and this application starts again on it.
  if (!run_again && staged_at_request) run_again = applied_since(base_directory, before);
  if (!lock.instance_held) lock_instance_shared(lock);
  unlock_update(lock);
  return run_again;
}
