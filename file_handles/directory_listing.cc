#include "file_handles/directory_listing.h"

#include "common/launch_error.h"

#ifdef LAUNCHER_WALK_TEST_HOOK
void (*walk_test_hook)(const directory_listing& listing) = nullptr;
#endif

namespace {

// About 100 entries of usual names per call; one buffer per level of the
// walk.
constexpr std::size_t batch_bytes = 16 * 1024;

bool is_dot_entry(const std::wstring& name) { return name == L"." || name == L".."; }

// Asks for the next batch of records. The first call of a handle starts at
// the directory's beginning. Returns false at the end of the directory.
bool read_batch(directory_listing& listing, const char* step) {
  // FileIdBothDirectoryInfo is the directory-information class that every
  // supported system and the common file systems (and SMB) answer; it
  // carries the reparse tag in EaSize for reparse points.
  if (::GetFileInformationByHandleEx(listing.directory, FileIdBothDirectoryInfo, listing.batch.data(),
                                     static_cast<DWORD>(listing.batch.size() * sizeof(std::uint64_t)))) {
    listing.next = 0;
    listing.batch_has_more = true;
    return true;
  }
  DWORD code = ::GetLastError();
  // An empty volume root has not even "." and "..": its first answer is
  // "no such file".
  if (code == ERROR_NO_MORE_FILES || code == ERROR_FILE_NOT_FOUND) return false;
  throw launch_error(step, listing.path, std::wstring(), code);
}

// Reads the record at `next` into listing.entry and steps past it.
void take_record(directory_listing& listing) {
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(listing.batch.data()) + listing.next;
  const FILE_ID_BOTH_DIR_INFO* record = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(bytes);
  listing.entry.name.assign(record->FileName, record->FileNameLength / sizeof(wchar_t));
  listing.entry.attributes = record->FileAttributes;
  // EaSize holds the reparse tag when the entry is a reparse point (MS-FSCC
  // 2.4.17); extended attributes and reparse points exclude each other.
  listing.entry.reparse_tag = (record->FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? record->EaSize : 0;
  if (record->NextEntryOffset == 0)
    listing.batch_has_more = false;
  else
    listing.next += record->NextEntryOffset;
}

// Positions the listing on the next entry other than "." and "..".
void next_entry(directory_listing& listing, const char* step) {
  do {
    if (!listing.batch_has_more && !read_batch(listing, step)) {
      listing.at_end = true;
      return;
    }
    take_record(listing);
  } while (is_dot_entry(listing.entry.name));
#ifdef LAUNCHER_WALK_TEST_HOOK
  if (walk_test_hook != nullptr) walk_test_hook(listing);
#endif
}

}  // namespace

void open_listing(directory_listing& listing, HANDLE directory, const std::wstring& path, const char* step) {
  listing.directory = directory;
  listing.path = path;
  listing.batch.assign(batch_bytes / sizeof(std::uint64_t), 0);
  listing.next = 0;
  listing.batch_has_more = false;
  listing.at_end = false;
  next_entry(listing, step);
}

void advance_listing(directory_listing& listing, const char* step) { next_entry(listing, step); }
