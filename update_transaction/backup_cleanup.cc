#include "update_transaction/backup_cleanup.h"

#include <windows.h>

#include <new>
#include <utility>

#include "common/launch_error.h"
#include "common/path_text.h"
#include "common/unique_handle.h"
#include "file_handles/delete_by_handle.h"
#include "file_handles/directory_listing.h"
#include "file_handles/entry_kind.h"
#include "file_handles/relative_open.h"
#include "update_transaction/file_step.h"

namespace {

// What deleting an entry through its own handle needs (delete_by_handle.h).
constexpr DWORD removal_access = DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES;

void discard_below(HANDLE directory, const std::wstring& path);

// Deletes the opened entry: a directory to enter (decided from its own
// handle, with what the listing said) is emptied first through a listing
// handle of the same object; anything else, a link included, goes as it is.
// Once, without retrying.
void discard_opened(HANDLE entry, const std::wstring& path, bool listed, DWORD listed_attributes, DWORD listed_tag) {
  // Most of a backup is files, listed as such: deleted as opened, without
  // asking the handle. Should one have become a directory since, it is not
  // empty and stays; a link is deleted as the link either way.
  if (listed && (listed_attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0) {
    delete_by_handle(entry);
    return;
  }
  FILE_ATTRIBUTE_TAG_INFO kind{};
  if (read_kind(entry, &kind) != 0) return;
  if (opened_is_directory_to_enter(listed_attributes, listed_tag, kind)) {
    unique_handle listing;
    if (open_relative(entry, std::wstring(), FILE_LIST_DIRECTORY, link_handling::open_link_itself, &listing) != 0)
      return;
    discard_below(listing.get(), path);
  }
  // A directory that kept an entry refuses (not empty); it stays with it.
  delete_by_handle(entry);
}

void discard_below(HANDLE directory, const std::wstring& path) {
  directory_listing listing;
  try {
    open_listing(listing, directory, path, "list backup");
    for (; !listing.at_end; advance_listing(listing, "list backup")) {
      const listed_entry& listed = listing.entry;
      unique_handle child;
      if (open_relative(directory, listed.name, removal_access, link_handling::open_link_itself, &child) != 0)
        continue;  // gone meanwhile, or held without delete sharing: it stays
      discard_opened(child.get(), path_join(path, listed.name), true, listed.attributes, listed.reparse_tag);
    }
  } catch (const launch_error&) {
    // A listing that fails part-way leaves the rest for the next start.
  }
}

// Deletes the folder at `path` and everything below it; the folder itself
// is opened by its path as itself, so a link there is deleted as the link.
void discard_folder(const std::wstring& path) {
  unique_handle folder;
  if (open_path(path, removal_access, link_handling::open_link_itself, &folder) != 0) return;
  discard_opened(folder.get(), path, false, 0, 0);
}

// The one pending late deletion of this process: what note_committed_backup
// recorded, and the thread that deletes it. The launcher has one thread
// that updates files; only it touches this.
struct pending_deletion {
  std::wstring backup_root;
  std::wstring generation;
  unique_handle thread;
};
pending_deletion pending;

// What the deletion thread works on: its own copy, so that nothing it reads
// goes away under it should the process end while it runs.
struct deletion_job {
  std::wstring backup_root;
  std::wstring generation;
};

DWORD WINAPI run_deletion(void* parameter) {
  deletion_job* job = static_cast<deletion_job*>(parameter);
  // Below normal and with background I/O priority: the application that is
  // starting meanwhile comes first.
  ::SetThreadPriority(::GetCurrentThread(), THREAD_MODE_BACKGROUND_BEGIN);  // best effort
  try {
    discard_generation(job->backup_root, job->generation);
  } catch (const std::bad_alloc&) {
    // Best effort as a whole: the next start deletes what is left.
  }
  delete job;
  return 0;
}

}  // namespace

void discard_backup(const std::wstring& backup_root) {
  file_step();
  discard_folder(backup_root);
}

void discard_generation(const std::wstring& backup_root, const std::wstring& generation) {
  // No file_step(): this runs after the commit and the outcome, on its own
  // thread while the application runs, outside the transaction whose
  // every step the kill-point variant interrupts. A kill here is a backup
  // without a journal, as after any commit.
  discard_folder(generation);
  // Only an empty update.backup goes: another generation may still be in it.
  ::RemoveDirectoryW(backup_root.c_str());
}

void note_committed_backup(const std::wstring& backup_root, const std::wstring& generation) {
  finish_backup_deletion();
  pending.backup_root = backup_root;
  pending.generation = generation;
}

void start_backup_deletion() {
  if (pending.generation.empty() || pending.thread.valid()) return;
  deletion_job* job = new deletion_job{pending.backup_root, pending.generation};
  pending.generation.clear();
  pending.thread = unique_handle(::CreateThread(nullptr, 0, run_deletion, job, 0, nullptr));
  // No thread: the deletion runs here instead, still after the commit.
  if (!pending.thread.valid()) run_deletion(job);
}

void finish_backup_deletion() {
  if (pending.thread.valid()) {
    // The thread ends on its own; an infinite wait on it can only end.
    ::WaitForSingleObject(pending.thread.get(), INFINITE);
    pending.thread.reset();
  }
  pending.generation.clear();
}
