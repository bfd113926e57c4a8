#pragma once

#include <string>

// Deleting what committed updates moved aside into update.backup: the
// entries each update replaced or removed, and its parked staging
// directory. Best effort and never retried: what cannot go now (a file held
// open, this process's own former image) stays, and the next start, which
// finds update.backup without a journal, deletes it then.
//
// Every entry is reached through the listing handle of its folder and
// deleted through its own handle, opened relative to that one as itself: a
// link is deleted as the link, never entered, and no folder swapped for a
// junction meanwhile redirects the deletion elsewhere. Only the folder
// named here is opened by its path, as itself.

// Deletes `backup_root` (update.backup) and everything below it. At a
// start, while the update range of update.lock is held and no journal
// exists, so that everything in it belongs to committed updates.
void discard_backup(const std::wstring& backup_root);

// Deletes one committed update's own folder `generation`
// (update.backup\<n>) and everything below it, then `backup_root` when that
// is empty. Touches no other generation, so that it may run while other
// launchers of the installation start and recover.
void discard_generation(const std::wstring& backup_root, const std::wstring& generation);

// The deletion of the backup that this launcher's last commit left, moved
// behind the application's restart (the restart needs nothing of it).
// note_committed_backup records it at the commit; start_backup_deletion
// runs it on a thread of its own, at low priority, once the application is
// being started again; finish_backup_deletion waits for that thread. The
// launch cycle calls the last before it gives up the instance range of
// update.lock (before the next update turn, and before the launcher ends):
// while a launcher holds that range shared no other one can merge, so the
// deletion never meets another launcher's update. A kill meanwhile leaves
// part of the generation, which a journal-less start deletes.
void note_committed_backup(const std::wstring& backup_root, const std::wstring& generation);
void start_backup_deletion();
void finish_backup_deletion();
