#include "update_transaction/install_lock.h"

#include <windows.h>

#include "common/decimal_text.h"
#include "common/file_status.h"
#include "common/launch_error.h"
#include "common/path_text.h"
#include "common/report.h"
#include "file_handles/retry.h"
#include "update_transaction/probation.h"
#include "update_transaction/transactional_update.h"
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

install_lock open_install_lock(const std::wstring& base_directory) {
  install_lock lock;
  lock.path = path_join(base_directory, L"update.lock");
  // No SECURITY_ATTRIBUTES: the handle is not inheritable. GENERIC_READ is
  // the least access LockFileEx accepts. OPEN_ALWAYS creates it the first
  // time; the lock is the same whoever created the file.
  lock.file = unique_handle(::CreateFileW(lock.path.c_str(), GENERIC_READ,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                          OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!lock.file.valid()) {
    DWORD code = ::GetLastError();
    throw launch_error("open update lock", lock.path, std::wstring(), code);
  }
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
bool apply_when_alone(const std::wstring& base_directory, install_lock& lock) {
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
  apply_transactional_update(base_directory);
  share_instance_again(lock);
  return true;
}

}  // namespace

void take_start_turn(const std::wstring& base_directory, install_lock& lock, const probation_rules& rules) {
  lock_update(lock);
  recover_interrupted_update(base_directory);
  // A sealed update is applied only from a version that has been confirmed.
  const bool on_probation = settle_probation_at_start(base_directory, lock, rules);
  std::string seal;
  if (!on_probation && read_seal(path_join(base_directory, L"update"), &seal) &&
      plain_start_may_try(base_directory, seal))
    apply_when_alone(base_directory, lock);
  if (!lock.instance_held) lock_instance_shared(lock);
  unlock_update(lock);
}

bool take_update_turn(const std::wstring& base_directory, install_lock& lock) {
  unlock_instance(lock);
  lock_update(lock);
  // Asking for an update is a run that ended well.
  confirm_probation(base_directory);
  bool run_again = apply_when_alone(base_directory, lock);
  if (!lock.instance_held) lock_instance_shared(lock);
  unlock_update(lock);
  return run_again;
}
