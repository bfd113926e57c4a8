#include "update_transaction/transactional_update.h"

#include <windows.h>

#include <vector>

#include "common/file_status.h"
#include "common/launch_error.h"
#include "common/path_text.h"
#include "common/report.h"
#include "common/unique_handle.h"
#include "update_transaction/backup_cleanup.h"
#include "update_transaction/file_step.h"
#include "update_transaction/journal_format.h"
#include "update_transaction/probation.h"
#include "update_transaction/transaction_files.h"
#include "update_transaction/transaction_plan.h"
#include "update_transaction/update_record.h"
#include "common/decimal_text.h"

namespace {

// Where one update's files are. Step i moves what it displaces to
// generation\<i / 256>\<i>: folders of at most 256 entries, since some file
// systems (and Wine) look names up by scanning the folder. The emptied
// staging directory ends as generation\staging.
// The rollback mark (update.backup\<generation>.rollback) says an undo has
// begun, so that a start which finds it finishes the undo.
struct update_paths {
  std::wstring base;
  std::wstring staging;
  std::wstring journal;
  std::wstring new_journal;
  std::wstring backup_root;
  std::wstring generation;
  std::wstring parked_staging;
  std::wstring rollback_mark;

  std::wstring staged(const journal_step& step) const { return path_join(staging, step.relative_path); }
  std::wstring destination(const journal_step& step) const { return path_join(base, step.relative_path); }
  std::wstring bucket(std::size_t index) const { return path_join(generation, decimal_text(index / 256)); }
  std::wstring backup(std::size_t index) const { return path_join(bucket(index), decimal_text(index)); }
};

// Makes the backup folder of step `index` once per folder; one that is
// there already (a recovery) is fine.
struct bucket_maker {
  std::size_t made = static_cast<std::size_t>(-1);
  void ready(const update_paths& paths, std::size_t index) {
    if (made == index / 256) return;
    create_directory(paths.bucket(index));
    made = index / 256;
  }
};

update_paths paths_for(const std::wstring& base, const std::wstring& generation) {
  update_paths paths;
  paths.base = base;
  paths.staging = path_join(base, L"update");
  paths.journal = path_join(base, journal_name);
  paths.new_journal = path_join(base, new_journal_name);
  paths.backup_root = path_join(base, backup_name);
  paths.generation = path_join(paths.backup_root, generation);
  paths.parked_staging = path_join(paths.generation, L"staging");
  paths.rollback_mark = paths.generation + L".rollback";
  return paths;
}

// The first generation name that no leftover of an earlier update uses (a
// backup that still holds this process's own former image cannot be
// deleted before the process ends).
std::wstring free_generation(const std::wstring& base) {
  const std::wstring root = path_join(base, backup_name);
  for (unsigned number = 1;; ++number) {
    std::wstring name = decimal_text(number);
    if (!entry_exists(path_join(root, name), "query backup") &&
        !entry_exists(path_join(root, name + L".rollback"), "query backup") &&
        !entry_exists(path_join(root, name + L".revert"), "query backup"))
      return name;
  }
}

// The journal goes to its own name only once its data is flushed
// (FlushFileBuffers): a start finds either no journal or the complete plan.
// The rename itself is not flushed: MOVEFILE_WRITE_THROUGH is documented
// to flush only a move done as a copy and delete. That the later renames
// never reach the disk before this one rests on NTFS's log keeping
// metadata changes in the order made, which NTFS does not document (it
// documents a consistent volume after a crash); ReFS and FAT are not
// covered. The staged files are renamed, never written: the application
// must have forced them to the disk before it sealed or exited with 69.
void write_journal(const update_paths& paths, const journal& plan) {
  write_flushed_file(paths.new_journal, encode_journal(plan), "write journal");
  file_step();
  if (!::MoveFileExW(paths.new_journal.c_str(), paths.journal.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    throw launch_error("write journal", paths.new_journal, paths.journal, ::GetLastError());
}

// Takes step `index` forward. When recovering, the trees tell how far the
// step had come: a staged file still staged has not been placed, and a
// backup already there means its destination was moved aside.
void step_forward(const update_paths& paths, const journal_step& step, std::size_t index, bool recovering,
                  bool displaces, bucket_maker& buckets) {
  const std::wstring destination = paths.destination(step);
  switch (step.kind) {
    case journal_step_kind::remove_entry:
      if (recovering && entry_exists(paths.backup(index), "query backup")) return;
      buckets.ready(paths, index);
      // Reached from the base directory without following a link on the
      // way, so that a folder turned into a junction since the plan
      // checked the list takes nothing of another tree away.
      rename_entry(destination, paths.backup(index), true, paths.base);
      return;
    case journal_step_kind::create_directory:
      create_directory(destination);
      return;
    case journal_step_kind::place_file: {
      const std::wstring staged = paths.staged(step);
      if (recovering && !staged_entry_exists(staged, paths.staging, "query staged file")) {
        // Placed only if its destination stands too. A kill between "old
        // file aside" and "staged file in" leaves the staged file staged,
        // so both gone means the file is nowhere the plan can see: the step
        // is not done, nothing is committed, and the undo brings the old
        // file back from the backup instead of the commit deleting it.
        if (entry_exists(destination, "query destination")) return;
        throw launch_error("recover: staged file and its destination both missing", staged, destination,
                           ERROR_FILE_NOT_FOUND);
      }
      if (!recovering && !displaces) {
        // Nothing stood there when the plan listed the folder. Should a
        // name the listing missed be there after all, the rename refuses
        // and the old entry goes aside as below.
        try {
          rename_entry(staged, destination, false, paths.staging);
          return;
        } catch (const launch_error& error) {
          if (error.code != ERROR_ALREADY_EXISTS && error.code != ERROR_FILE_EXISTS) throw;
        }
      }
      // The old file steps aside by a rename, which Windows allows even
      // for a running image; nothing replaces it in place.
      if (!recovering || !entry_exists(paths.backup(index), "query backup")) {
        buckets.ready(paths, index);
        rename_entry(destination, paths.backup(index), true, paths.staging);
      }
      rename_entry(staged, destination, false, paths.staging);
      return;
    }
  }
}

// Undoes step `index`, from whatever point it had reached.
void step_back(const update_paths& paths, const journal_step& step, std::size_t index) {
  const std::wstring destination = paths.destination(step);
  switch (step.kind) {
    case journal_step_kind::remove_entry:
      if (entry_exists(paths.backup(index), "query backup"))
        rename_entry(paths.backup(index), destination, false, paths.base);
      return;
    case journal_step_kind::create_directory:
      remove_empty_directory(destination);
      return;
    case journal_step_kind::place_file: {
      const std::wstring staged = paths.staged(step);
      // A staged directory on the way that has become a link holds none of
      // the staged files: whether this one was placed is the destination's
      // to tell, and a placed one is never sent back through the link (the
      // move refuses, and the undo stops for the next start).
      bool still_staged = false;
      try {
        still_staged = staged_entry_exists(staged, paths.staging, "query staged file");
      } catch (const launch_error& error) {
        if (error.code != ERROR_DIRECTORY) throw;
      }
      if (!still_staged) rename_entry(destination, staged, true, paths.staging);
      if (entry_exists(paths.backup(index), "query backup"))
        rename_entry(paths.backup(index), destination, false, paths.staging);
      return;
    }
  }
}

// After every step has been taken: park the emptied staging directory in
// the backup, then the commit, which puts the update on probation: the
// backup stays as the previous version until the new one is confirmed or
// reverted (probation.h), and is deleted then.
void commit(const update_paths& paths, bool recovering) {
  if (!recovering || entry_exists(paths.staging, "query staging directory"))
    rename_entry(paths.staging, paths.parked_staging, false, paths.staging);
  commit_to_probation(paths.base);
  release_kept_folders();
}

// Undoes every step in reverse order. The mark is written first, so that
// a start which finds the journal knows the undo had begun; it is deleted
// last, after the journal.
void roll_back(const update_paths& paths, const journal& plan) {
  if (entry_exists(paths.generation, "query backup")) {
    if (!entry_exists(paths.rollback_mark, "query backup"))
      write_flushed_file(paths.rollback_mark, std::string(), "mark rollback");
    if (entry_exists(paths.parked_staging, "query staging directory"))
      rename_entry(paths.parked_staging, paths.staging, false, paths.staging);
    for (std::size_t index = plan.steps.size(); index-- > 0;) step_back(paths, plan.steps[index], index);
    for (std::size_t index = 0; index < plan.steps.size(); index += 256) remove_empty_directory(paths.bucket(index));
    remove_empty_directory(paths.generation);
  }
  delete_file(paths.journal, "roll back: delete journal");
  delete_file(paths.rollback_mark, "roll back: delete mark");
  release_kept_folders();
  // Only an empty backup folder goes; leftovers of earlier updates stay.
  file_step();
  ::RemoveDirectoryW(paths.backup_root.c_str());
}

void step_all_forward(const update_paths& paths, const journal& plan, const std::vector<bool>& displaces,
                      bool recovering) {
  create_directory(paths.backup_root);
  create_directory(paths.generation);
  bucket_maker buckets;
  for (std::size_t index = 0; index < plan.steps.size(); ++index)
    step_forward(paths, plan.steps[index], index, recovering, !recovering && displaces[index], buckets);
}

launch_error rolled_back(const launch_error& error) {
  launch_error marked = error;
  marked.step = "update rolled back after " + error.step;
  return marked;
}

// The seal of the update, wherever the staging directory now is.
std::string seal_of(const update_paths& paths) {
  std::string seal;
  if (!read_seal(paths.staging, &seal)) read_seal(paths.parked_staging, &seal);
  return seal;
}

// Runs the update forward and commits it; on a permanent error undoes it
// and throws the error, marked as rolled back (the caller records it).
void run_forward(const update_paths& paths, const journal& plan, const std::vector<bool>& displaces,
                 const std::string& seal, bool recovering) {
  try {
    step_all_forward(paths, plan, displaces, recovering);
    commit(paths, recovering);
  } catch (const launch_error& error) {
    roll_back(paths, plan);
    throw rolled_back(error);
  }
  record_update_result(paths.base, update_result::on_probation, seal, std::wstring());
}

// Counts a failed attempt, whatever step failed. An undo that failed
// itself leaves the journal, and the start that finishes it counts the
// attempt then, once.
void record_failure(const std::wstring& base_directory, const std::string& seal, const launch_error& error) {
  bool journal_left = true;
  try {
    journal_left = entry_exists(path_join(base_directory, journal_name), "query journal");
  } catch (const launch_error&) {
  }
  if (!journal_left) record_update_result(base_directory, update_result::rolled_back, seal, describe_error(error));
}

}  // namespace

update_outcome apply_transactional_update(const std::wstring& base_directory) {
  const std::wstring staging = path_join(base_directory, L"update");
  file_status staged = query_status(staging, "query staging directory");
  if (!staged.exists || !staged.is_directory) return update_outcome::nothing_staged;

  // Every failure from here on counts as a failed attempt, so that a plain
  // start does not try the same update for ever: a seal that cannot be
  // read, a full disk under the journal, a refusal, a rollback.
  std::string seal;
  try {
    read_seal(staging, &seal);
    const std::wstring generation = free_generation(base_directory);
    const update_paths paths = paths_for(base_directory, generation);
    journal plan;
    std::vector<bool> displaces;
    try {
      plan = plan_update(base_directory, generation, &displaces);
    } catch (const launch_error& error) {
      launch_error marked = error;
      marked.step = "update refused: " + error.step;
      throw marked;
    }
    write_journal(paths, plan);
    run_forward(paths, plan, displaces, seal, false);
  } catch (const launch_error& error) {
    record_failure(base_directory, seal, error);
    throw;
  }
  return update_outcome::applied;
}

void recover_interrupted_update(const std::wstring& base_directory) {
  const std::wstring journal_path = path_join(base_directory, journal_name);
  const std::wstring backup_root = path_join(base_directory, backup_name);
  // A plan that never reached its name: nothing had moved.
  delete_file(path_join(base_directory, new_journal_name), "delete unfinished journal");

  std::string bytes;
  if (!read_whole_file(journal_path, &bytes, "read journal")) {
    // No journal: any backup is that of a committed update, kept while
    // that update is on probation.
    if (entry_exists(backup_root, "query backup") &&
        !entry_exists(path_join(base_directory, probation_name), "query probation"))
      discard_backup(backup_root);
    return;
  }
  journal plan;
  if (!decode_journal(bytes, &plan)) {
    // The journal reaches its name only once flushed whole, and the backup
    // is made only after that; a damaged journal with no backup beside it
    // had moved nothing. With a backup beside it, what moved is unknown.
    if (entry_exists(backup_root, "query backup"))
      throw launch_error("read journal", journal_path, std::wstring(), ERROR_INVALID_DATA);
    delete_file(journal_path, "delete damaged journal");
    return;
  }
  const update_paths paths = paths_for(base_directory, plan.generation);
  const std::string seal = seal_of(paths);
  if (entry_exists(paths.rollback_mark, "query backup")) {
    roll_back(paths, plan);
    record_update_result(base_directory, update_result::rolled_back, seal,
                         L"launcher: an interrupted rollback of the update was finished");
    return;
  }
  try {
    run_forward(paths, plan, std::vector<bool>(), seal, true);
  } catch (const launch_error& error) {
    record_failure(base_directory, seal, error);
    throw;
  }
}

// ---- The revert of an update on probation (update_transaction/probation.h)

namespace {

// What the new version left where the previous one needs the place: moved
// whole into the generation's folder "aside", gone with the backup. It is
// reached from the base directory without following a link on the way, as
// a removal is.
void set_aside(const update_paths& paths, const std::wstring& path, std::size_t index) {
  const std::wstring aside = path_join(paths.generation, L"aside");
  create_directory(aside);
  rename_entry(path, path_join(aside, decimal_text(index)), true, paths.base);
}

}  // namespace

void revert_committed_update(const std::wstring& base_directory, const journal& plan, bool resuming) {
  update_paths paths = paths_for(base_directory, plan.generation);
  // The new files go back into the parked staging tree, whose folders are
  // all still there: the merge moved only files out of it.
  paths.staging = paths.parked_staging;
  for (std::size_t index = plan.steps.size(); index-- > 0;) {
    const journal_step& step = plan.steps[index];
    const std::wstring destination = paths.destination(step);
    if (step.kind == journal_step_kind::create_directory) {
      try {
        remove_empty_directory(destination);
      } catch (const launch_error& error) {
        // The new version wrote files of its own there.
        if (error.code != ERROR_DIR_NOT_EMPTY) throw;
        set_aside(paths, destination, index);
      }
      continue;
    }
    if (step.kind == journal_step_kind::place_file && !resuming) {
      // A first revert takes each step back once, in order, so nothing of
      // this one has moved yet: the trees need no asking. Either may be
      // absent (the new version deleted its file; nothing was displaced).
      rename_entry(destination, paths.staged(step), true, paths.staging);
      rename_entry(paths.backup(index), destination, true, paths.staging);
      continue;
    }
    if (step.kind == journal_step_kind::remove_entry && entry_exists(paths.backup(index), "query backup") &&
        entry_exists(destination, "query revert"))
      set_aside(paths, destination, index);
    step_back(paths, step, index);
  }
  release_kept_folders();
}
