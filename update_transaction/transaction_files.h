#pragma once

#include <cstdint>
#include <string>

// The names and file steps of a transactional update. Every control file
// lies in the base directory beside the staging directory "update", on the
// same volume, so that every move of the update is a rename.

// Control files below the base directory.
extern const wchar_t* const journal_name;      // update.journal: the plan; its removal is the commit
extern const wchar_t* const new_journal_name;  // update.journal.new: the plan while it is written
extern const wchar_t* const backup_name;       // update.backup: what the update moved aside
extern const wchar_t* const seal_name;         // update\.sealed: the application's "complete"
extern const wchar_t* const removal_list_name;  // update\.remove: what the update removes
extern const wchar_t* const probation_name;  // update.probation: the plan of the update on probation
extern const wchar_t* const confirmed_name;  // update.confirmed: the application's "this version works"

// Whether a staged top-level name is one of the staging directory's own
// files (.sealed, .remove), which are never merged. Compared as the file
// system compares names.
bool is_staging_control_name(const wchar_t* name);

// The base directory as the transactional mode's file steps take it: made
// whole by GetFullPathNameW (an empty base is the current directory), then
// in its extended-length form (long_path.h), so that no step is refused
// past MAX_PATH on a system without long paths enabled. Every path of an
// update is joined to it. Throws launch_error("resolve base directory",
// base, code) when the platform cannot make it whole.
std::wstring long_form_base(const std::wstring& base_directory);

// Whether a failure code means that nothing stands at the path: only
// ERROR_FILE_NOT_FOUND and ERROR_PATH_NOT_FOUND. A momentary network
// failure (ERROR_BAD_NETPATH, also what some file systems give for a
// relative open) or a name the volume refuses (ERROR_INVALID_NAME) says
// nothing about the entry, and a recovery that took either for "absent"
// would count a staged file as placed and then delete its only copy with
// the backup.
bool is_absent_code(std::uint32_t code);

// The last write time of the file at `path` (100 ns units), 0 when there
// is none: a file written anew, or renamed over the old one, shows here.
std::uint64_t last_write_stamp(const std::wstring& path);

// Whether anything (a file, a directory, a link itself) stands at `path`;
// links are not followed. Throws launch_error(step, path, code) when the
// query fails other than with is_absent_code.
bool entry_exists(const std::wstring& path, const char* step);

// entry_exists for a path strictly below the staging directory `staging`,
// reached as rename_entry reaches it (one held directory at a time, each
// opened as itself, the last component taken exactly), so that a recovery
// judges a staged file by the same name that its move takes. A link found
// where the staged tree had a directory throws launch_error(step, path,
// ERROR_DIRECTORY).
bool staged_entry_exists(const std::wstring& path, const std::wstring& staging, const char* step);

// Renames `from` to `to` (no replacing, no copying: both are on the
// installation's volume), retrying a moment's "in use" as the merge does.
// A running image, a read-only file, a directory tree and a link (as a
// link) are all moved this way. The rename goes through a handle of the
// entry itself, opened without following a link relative to a held handle
// of its parent, into a held handle of the destination's parent, as the
// merge moves. A path strictly below the walk root `staging` (the staging
// directory for staged files; the base directory for what the removal list
// names) is reached from that root one held directory at a time, never
// through a link: the plan listed those directories as plain ones, and one
// swapped for a junction since would otherwise pull a file from another
// tree in (or, on a rollback, send one out), or take one of another tree
// away. Any other path's parent is opened by its path. Returns false when
// `from` is absent and `absent_ok`; throws launch_error("move, a folder on
// the way is a link or no folder", that folder, from, ERROR_DIRECTORY) when
// the walk meets a link, and launch_error("move", from, to, code, waited)
// on any other failure.
bool rename_entry(const std::wstring& from, const std::wstring& to, bool absent_ok, const std::wstring& staging);

// Closes the folder handles that the last renames kept for the next ones
// (rename_entry reuses them), so that none outlives the update: a held
// folder handle keeps Windows from renaming any folder above it.
void release_kept_folders();

// The three steps below retry a moment's "in use" (sharing, lock or access
// violation) for up to transient_retry_bound_ms, as rename_entry does: a
// journal that a sync client or scanner holds for a moment must not undo a
// complete update. Each throws launch_error(step, path, code, waited).

// Creates a directory; one that is already there as a directory is fine.
void create_directory(const std::wstring& path);

// Removes an empty directory; an absent one (is_absent_code) is fine.
void remove_empty_directory(const std::wstring& path);

// Deletes a file; an absent one (is_absent_code) is fine.
void delete_file(const std::wstring& path, const char* step);

// Writes `bytes` to a new file at `path`, replacing one there, and flushes
// it to the disk before returning.
void write_flushed_file(const std::wstring& path, const std::string& bytes, const char* step);

// The whole content of a file, or false when nothing is at `path`
// (is_absent_code). Throws launch_error(step, path, code) otherwise.
bool read_whole_file(const std::wstring& path, std::string* bytes, const char* step);
