#include "file_handles/remove_tree.h"

#include <utility>

#include "common/launch_error.h"
#include "common/path_text.h"
#include "common/unique_handle.h"
#include "file_handles/delete_by_handle.h"
#include "file_handles/directory_listing.h"
#include "file_handles/entry_kind.h"
#include "file_handles/relative_open.h"
#include "file_handles/retry.h"

namespace {

// What the removal needs of an entry: delete it, and clear and restore its
// read-only attribute for the classic delete. Attribute access takes no
// part in sharing; DELETE is refused only by a holder that shares no delete
// access, which the retry waits for.
constexpr DWORD removal_access = DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES;

// Whether a retried attempt found the entry gone: whoever held it for the
// moment deleted it (a helper removing its own file, a scanner's
// quarantine), which leaves what the removal wanted. Only a retry counts:
// an entry missing at the first attempt is a failure as it always was. A
// lost network path or an invalid name is no sign that the entry went.
bool gone_meanwhile(bool retried, DWORD code) {
  return retried && (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND);
}

// Opens an entry for removal, as itself, through `open_once` (relative to
// its directory, or by path for the root), retrying while it is held.
// Returns false when it went meanwhile; throws when it cannot be opened.
template <typename open_function>
bool open_for_removal(const std::wstring& path, open_function open_once, unique_handle* entry) {
  bool retried = false;
  bool gone = false;
  retry_result result = retry_transient([&] {
    DWORD code = open_once(entry);
    gone = gone_meanwhile(retried, code);
    retried = true;
    return attempt_result{gone ? 0 : code, is_transient_removal_error(code)};
  });
  if (gone) return false;
  if (result.code != 0) throw launch_error("open for removal", path, std::wstring(), result.code, result.waited_ms);
  return true;
}

// Deletes an open entry through its handle, retrying while it cannot go for
// a moment (a directory whose held leftover is still pending deletion).
void delete_opened(HANDLE entry, const std::wstring& path) {
  removal_failure failure;
  retry_result result = retry_transient([&] {
    failure = delete_by_handle(entry);
    return attempt_result{failure.code, is_transient_removal_error(failure.code)};
  });
  if (result.code != 0) throw launch_error(failure.step, path, std::wstring(), result.code, result.waited_ms);
}

// Removes an opened entry: a directory to enter (decided from its handle,
// with what the listing said when there was a listing) is emptied through
// a listing handle of the same object first; anything else, a link
// included, is deleted as it is.
void remove_opened(HANDLE entry, const std::wstring& path, DWORD listed_attributes, DWORD listed_tag) {
  FILE_ATTRIBUTE_TAG_INFO kind{};
  DWORD code = read_kind(entry, &kind);
  if (code != 0) throw launch_error("query for removal", path, std::wstring(), code);
  if (opened_is_directory_to_enter(listed_attributes, listed_tag, kind)) {
    unique_handle listing_handle;
    code = open_relative(entry, std::wstring(), FILE_LIST_DIRECTORY, link_handling::open_link_itself, &listing_handle);
    if (code != 0) throw launch_error("list for removal", path, std::wstring(), code);
    remove_below(listing_handle.get(), path);
  }
  delete_opened(entry, path);
}

}  // namespace

void remove_below(HANDLE directory, const std::wstring& path) {
  directory_listing listing;
  for (open_listing(listing, directory, path, "list for removal"); !listing.at_end;
       advance_listing(listing, "list for removal")) {
    const listed_entry& listed = listing.entry;
    const std::wstring child_path = path_join(path, listed.name);
    unique_handle child;
    bool present = open_for_removal(child_path, [&](unique_handle* result) {
      return open_relative(directory, listed.name, removal_access, link_handling::open_link_itself, result);
    }, &child);
    if (present) remove_opened(child.get(), child_path, listed.attributes, listed.reparse_tag);
  }
}

void remove_tree(const std::wstring& path) {
  unique_handle root;
  bool present = open_for_removal(path, [&](unique_handle* result) {
    return open_path(path, removal_access, link_handling::open_link_itself, result);
  }, &root);
  // Nothing was listed for the root: its handle alone decides.
  if (present) remove_opened(root.get(), path, 0, 0);
}
