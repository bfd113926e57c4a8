/*
 * Checks for a staging directory, merges it into the base directory, then removes what is left of
 * it.
 */
#include "staged_update/apply_staged_update.h"

#include "common/file_status.h"
#include "common/path_text.h"
#include "staged_update/merge_tree.h"
#include "file_handles/remove_tree.h"

update_outcome apply_staged_update(const std::wstring& base_directory) {
  const std::wstring staging_path = path_join(base_directory, L"update");
  file_status staged = query_status(staging_path, "query staging directory");
  if (!staged.exists || !staged.is_directory) return update_outcome::nothing_staged;

  // A throw here skips the removal, which would delete files not yet moved.
  merge_tree(staging_path, base_directory);
  remove_tree(staging_path);
  return update_outcome::applied;
}
