#pragma once

#include <string>

#include "staged_update/apply_staged_update.h"

// The transactional form of apply_staged_update: the staged update below
// `base_directory` is applied whole or not at all.
//
// The whole plan (staged files, directories to create, entries to remove)
// is written once to update.journal and flushed before anything moves.
// Then each entry that a staged file replaces or that the removal list
// names is renamed aside into update.backup, each staged file renamed into
// its place, and the emptied staging directory renamed into the backup
// too. Removing the journal is the commit; the backup is deleted after it.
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
