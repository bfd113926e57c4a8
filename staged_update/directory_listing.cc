/*
 * Wraps the Win32 find calls as a cursor over one directory: open_listing fetches the first entry,
 * advance_listing the next, and both step past dot entries before returning. Callers read
 * listing.entry only while at_end is false. Failures are thrown with the caller's step name and
 * the directory. The link tests work on attributes and tag alone, opening nothing.
 */
#include "staged_update/directory_listing.h"

#include "common/launch_error.h"
#include "common/path_text.h"

namespace {

bool is_dot_entry(const wchar_t* name) {
  // Whole names only: "..a" fails at its third character, so such an entry is still listed.
  return name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'));
}

// Reads the next raw entry into listing.entry.
void next_entry(directory_listing& listing, const char* step) {
  if (::FindNextFileW(listing.find.get(), &listing.entry)) return;
  DWORD code = ::GetLastError();
  // Running out of entries is the normal end; any other code means the listing is incomplete.
  if (code != ERROR_NO_MORE_FILES) throw launch_error(step, listing.directory, std::wstring(), code);
  listing.at_end = true;
}

void skip_dot_entries(directory_listing& listing, const char* step) {
  while (!listing.at_end && is_dot_entry(listing.entry.cFileName)) next_entry(listing, step);
}

}  // namespace

void open_listing(directory_listing& listing, const std::wstring& directory, const char* step) {
  listing.directory = directory;
  listing.at_end = false;
  std::wstring pattern = path_join(directory, L"*");
  // Basic information leaves out the 8.3 names; large fetch asks for bigger
  // batches per call. Both only make listing cheaper.
  listing.find = unique_find(::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &listing.entry,
                                                FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH));
  if (!listing.find.valid()) {
    DWORD code = ::GetLastError();
    throw launch_error(step, directory, std::wstring(), code);
  }
  skip_dot_entries(listing, step);
}

void advance_listing(directory_listing& listing, const char* step) {
  next_entry(listing, step);
  skip_dot_entries(listing, step);
}

bool is_link(DWORD attributes, DWORD reparse_tag) {
  return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && IsReparseTagNameSurrogate(reparse_tag);
}

bool is_directory_to_enter(DWORD attributes, DWORD reparse_tag) {
  // A junction has the directory attribute too, so without the link test a walk would enter its
  // target.
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && !is_link(attributes, reparse_tag);
}

bool is_directory_to_enter(const WIN32_FIND_DATAW& entry) {
  return is_directory_to_enter(entry.dwFileAttributes, entry.dwReserved0);
}
