#pragma once

#include <string>

#include "staged_update/apply_staged_update.h"
#include "update_transaction/journal_format.h"

// The transactional form of apply_staged_update: the staged update below
// `base_directory` is applied whole or not at all.
//
// The whole plan (staged files, directories to create, entries to remove)
// is written once to update.journal and flushed before anything moves.
// Then each entry that a staged file replaces or that the removal list
// names is renamed aside into update.backup, each staged file renamed into
// its place, and the emptied staging directory renamed into the backup
// too. Renaming the journal to update.probation is the commit; the backup
// stays as the previous version while the update is on probation
// (update_transaction/probation.h).
//
// Returns nothing_staged, changing nothing, when no directory stands at
// the staging path; applied once the update is committed. On a permanent
// error every step taken is undone in reverse order (the installation is
// entirely old and the staging directory whole again) and launch_error is
// thrown with the failed step, marked as rolled back. A refused update
// (removal list, a destination that cannot take a file) throws before
// anything changes. Every failure after the probe (a seal that cannot be
// read, the journal not written, a refusal, a rollback) is recorded in
// update.outcome as a failed attempt before it is thrown. A failure of the
// undo itself throws too and leaves the journal for the next start's
// recover_interrupted_update, which then records the attempt.
//
// Pass the base directory in its extended-length form (long_form_base), so
// that no step is refused past MAX_PATH.
update_outcome apply_transactional_update(const std::wstring& base_directory);

// What a start does first: finishes an update that an earlier launcher left
// half-done (killed, or failed during its undo), in the direction that the
// journal and the trees decide, and deletes the backup of a committed one.
// Afterwards the installation is entirely old or entirely new. Only
// "file not found" and "path not found" count as absent, and a step
// counts as done only when its destination stands and its staged file is
// gone; a staged file missing with its destination undoes the update (the
// old file back from the backup) rather than committing it. Throws
// launch_error when that cannot be reached; a recovery that is itself
// killed is recovered by the next start.
void recover_interrupted_update(const std::wstring& base_directory);

// Takes every step of the committed update `plan` back, in reverse order,
// from whatever point an earlier, interrupted revert reached: each backup
// goes back to its place, each placed file into the parked staging
// directory (backup generation\staging), each created directory is
// removed. What the new version left in the way (files in a created
// directory, an entry at a removed one's place) is moved into
// generation\aside. `resuming`: an earlier revert may have taken steps
// (its mark was found), so each step asks the trees how far it came; a
// first revert need not. Throws launch_error; a revert that fails or is
// killed is taken up again by a call with `resuming`.
void revert_committed_update(const std::wstring& base_directory, const journal& plan, bool resuming);
