/*
 * Walks down a relative path handle by handle and replaces the caller's directory only after the
 * last component has opened and passed the link check.
 */
#include "file_handles/held_path.h"

#include <utility>

#include "file_handles/entry_kind.h"
#include "file_handles/relative_open.h"

std::uint32_t descend_below(unique_handle* directory, const std::wstring& relative, DWORD access,
                            std::size_t* stopped_at) {
  unique_handle current;
  HANDLE parent = directory->get();
  // For "a\b" the components start at 0 and 2; at then becomes 4, past the size of 3, which ends
  // the loop.
  for (std::size_t at = 0; at < relative.size();) {
    std::size_t end = relative.find(L'\\', at);
    if (end == std::wstring::npos) end = relative.size();
    unique_handle below;
    std::uint32_t code = open_relative(parent, relative.substr(at, end - at), access, link_handling::open_link_itself,
                                       &below);
    FILE_ATTRIBUTE_TAG_INFO kind{};
    if (code == 0) code = read_kind(below.get(), &kind);
    // The handle decides, not an earlier listing: the component may have
    // been swapped for a junction since.
    if (code == 0 && !is_directory_to_enter(kind.FileAttributes, kind.ReparseTag)) code = ERROR_DIRECTORY;
    if (code != 0) {
      *stopped_at = end;
      return code;
    }
    current = std::move(below);
    // Taken again on each round, because the handle parent held before may have just been replaced
    // in current.
    parent = current.get();
    at = end + 1;
  }
  // An empty path leaves current invalid, so the caller's handle stays.
  if (current.valid()) *directory = std::move(current);
  return 0;
}
