#pragma once

#include <cstdint>
#include <string>

struct install_lock;

// An update that the transactional mode has committed is on probation: its
// plan stays as update.probation, and what it replaced or removed stays in
// update.backup\<generation>\ as the previous version. The new version is
// confirmed by the first of:
//   - the application's mark: update.confirmed, whose first line is the
//     update's seal (the update library writes it);
//   - one run that lasted `seconds`, whatever its status;
//   - a run that ends with 0 or 69.
// Confirming records `applied`, deletes update.probation (the step that
// ends probation) and then the backup, behind the application's next start
// when one follows (backup_cleanup.h). Any other end of a run counts a failed
// start; at `starts` of them the update is reverted: every backup goes
// back and every file the update placed goes into the parked staging
// directory, through the plan, with the mark update.backup\<generation>.revert
// written first so that a start finishes a revert that was killed. Then
// the record says `reverted`, with the seal, the statuses and the reason,
// keeps the seal as `reverted=`, and that update is never applied again.
// A launcher killed while its application runs counts nothing.
struct probation_rules {
  std::uint32_t seconds = 60;
  std::uint32_t starts = 2;
};

// The commit of a transactional update: with every step taken and the
// staging directory parked, deletes a stale update.confirmed and renames
// update.journal to update.probation (write-through, a moment's "in use"
// retried). Throws launch_error.
void commit_to_probation(const std::wstring& base_directory);

// At start, holding the update range, after recover_interrupted_update:
// finishes an interrupted revert or confirmation, confirms on the
// application's mark, and reverts an update that has failed `starts`
// times when no other instance runs (else it stays on probation and the
// report line says so). Returns whether an update is still on probation:
// a sealed update waits until it is settled. Throws launch_error.
bool settle_probation_at_start(const std::wstring& base_directory, install_lock& lock, const probation_rules& rules);

// The last write time of update.probation (which its rename keeps from the
// journal, so that each update's differs), 0 when no update is on probation.
std::uint64_t probation_stamp(const std::wstring& base_directory);

// Holding the update range, on an update request (status 69): confirms the
// update on probation, if any, so that the next one is applied from a
// version that started; its backup is deleted behind the next start
// (backup_cleanup.h). Returns whether there was one. Throws launch_error.
bool confirm_probation(const std::wstring& base_directory);

// After a run that ended with `status` (not 69) after `elapsed_ms`, holding
// the instance range shared: when an update is on probation, takes the
// update range, confirms it or counts the failed start and reverts it as
// above, and releases the update range. Returns true when it reverted and
// holds the instance range shared again for the previous version's run;
// false otherwise (nothing is held then but what was). Throws launch_error.
bool settle_probation_after_run(const std::wstring& base_directory, install_lock& lock, const probation_rules& rules,
                                std::uint32_t status, std::uint64_t elapsed_ms);
