#include "launch/update_turns.h"

#include "common/file_status.h"
#include "common/path_text.h"
#include "common/report.h"
#include "staged_update/transactional_update.h"
#include "staged_update/update_record.h"
#include "common/decimal_text.h"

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
  if (!wait_for_sole_instance(lock)) {
    std::string seal;
    read_seal(staging, &seal);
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

void take_start_turn(const std::wstring& base_directory, install_lock& lock) {
  lock_update(lock);
  recover_interrupted_update(base_directory);
  std::string seal;
  if (read_seal(path_join(base_directory, L"update"), &seal) && plain_start_may_try(base_directory, seal))
    apply_when_alone(base_directory, lock);
  if (!lock.instance_held) lock_instance_shared(lock);
  unlock_update(lock);
}

bool take_update_turn(const std::wstring& base_directory, install_lock& lock) {
  unlock_instance(lock);
  lock_update(lock);
  bool run_again = apply_when_alone(base_directory, lock);
  if (!lock.instance_held) lock_instance_shared(lock);
  unlock_update(lock);
  return run_again;
}
