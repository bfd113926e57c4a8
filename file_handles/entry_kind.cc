/*
 * Classifies entries by bit tests alone, with the opened handle's answer taken first and the
 * listing consulted only when the handle shows no reparse point.
 */
#include "file_handles/entry_kind.h"

bool is_link(DWORD attributes, DWORD reparse_tag) {
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return false;
  return reparse_tag == 0 || IsReparseTagNameSurrogate(reparse_tag);
}

bool is_directory_to_enter(DWORD attributes, DWORD reparse_tag) {
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && !is_link(attributes, reparse_tag);
}

bool opened_is_link(DWORD listed_attributes, DWORD listed_tag, const FILE_ATTRIBUTE_TAG_INFO& opened) {
  if ((opened.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return is_link(opened.FileAttributes, opened.ReparseTag);
  // Listed as a reparse point with tag 0 but opened as a plain directory with tag 0, an entry
  // counts as a link and is not entered.
  return (listed_attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && listed_tag == 0 && opened.ReparseTag == 0;
}

bool opened_is_directory_to_enter(DWORD listed_attributes, DWORD listed_tag, const FILE_ATTRIBUTE_TAG_INFO& opened) {
  return (opened.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
         !opened_is_link(listed_attributes, listed_tag, opened);
}
