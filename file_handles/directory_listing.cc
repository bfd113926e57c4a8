#include "file_handles/directory_listing.h"

#include <winternl.h>

#include <cstddef>

#include "common/launch_error.h"

// Exported by ntdll and documented in the driver kit; neither mingw-w64's
// winternl.h nor the SDK's declares it. NtQueryDirectoryFile rather than
// GetFileInformationByHandleEx: only it says how many bytes it returned,
// which bounds the records read from the answer.
extern "C" NTSTATUS NTAPI NtQueryDirectoryFile(HANDLE file, HANDLE event, PVOID apc_routine, PVOID apc_context,
                                               PIO_STATUS_BLOCK io, PVOID information, ULONG length,
                                               FILE_INFORMATION_CLASS information_class, BOOLEAN single_entry,
                                               PUNICODE_STRING file_name, BOOLEAN restart_scan);

#ifdef LAUNCHER_WALK_TEST_HOOK
void (*walk_test_hook)(const directory_listing& listing) = nullptr;
std::uint32_t (*listing_query_test_hook)(int information_class) = nullptr;
#endif

namespace {

// The classes' numbers (wdm.h); the SDK's FILE_INFORMATION_CLASS names
// neither.
constexpr int id_both_directory_information = 37;  // FileIdBothDirectoryInformation
constexpr int full_directory_information = 2;      // FileFullDirectoryInformation

// The record layouts that listing_record.h reads by offset, as the headers
// declare them.
static_assert(offsetof(FILE_ID_BOTH_DIR_INFO, FileName) == 104, "FileIdBothDirectoryInformation layout");
static_assert(offsetof(FILE_ID_BOTH_DIR_INFO, FileAttributes) == 56, "FileIdBothDirectoryInformation layout");
static_assert(offsetof(FILE_ID_BOTH_DIR_INFO, EaSize) == 64, "FileIdBothDirectoryInformation layout");
static_assert(offsetof(FILE_FULL_DIR_INFO, FileName) == 68, "FileFullDirectoryInformation layout");

// About 100 entries of usual names per call; one buffer per level of the
// walk.
constexpr std::size_t batch_bytes = 16 * 1024;

bool is_dot_entry(const std::wstring& name) { return name == L"." || name == L".."; }

// What a file system answers for a directory-information class it does
// not implement: STATUS_INVALID_INFO_CLASS (87), STATUS_NOT_SUPPORTED (50),
// STATUS_INVALID_DEVICE_REQUEST (1), as converted.
bool class_refused(DWORD code) {
  return code == ERROR_INVALID_PARAMETER || code == ERROR_NOT_SUPPORTED || code == ERROR_INVALID_FUNCTION;
}

// One query of the next batch in the listing's class; 0 or the system
// error code, with the bytes returned in listing.batch_size.
DWORD query_batch(directory_listing& listing, bool restart) {
  const int information_class =
      listing.layout == listing_layout::id_both ? id_both_directory_information : full_directory_information;
#ifdef LAUNCHER_WALK_TEST_HOOK
  if (listing_query_test_hook != nullptr) {
    if (DWORD refused = listing_query_test_hook(information_class)) return refused;
  }
#endif
  IO_STATUS_BLOCK io{};
  const NTSTATUS status = ::NtQueryDirectoryFile(
      listing.directory, nullptr, nullptr, nullptr, &io, listing.batch.data(),
      static_cast<ULONG>(listing.batch.size() * sizeof(std::uint64_t)),
      static_cast<FILE_INFORMATION_CLASS>(information_class), FALSE, nullptr, restart ? TRUE : FALSE);
  // STATUS_NO_MORE_FILES is a warning, negative like an error; it converts
  // to ERROR_NO_MORE_FILES.
  if (status < 0) return ::RtlNtStatusToDosError(status);
  listing.batch_size = io.Information < listing.batch.size() * sizeof(std::uint64_t)
                           ? static_cast<std::size_t>(io.Information)
                           : listing.batch.size() * sizeof(std::uint64_t);
  return 0;
}

// Asks for the next batch of records. The first query of a handle starts at
// the directory's beginning; a class refused there is asked again in the
// other, which also starts at the beginning. Returns false at the end of
// the directory.
bool read_batch(directory_listing& listing, const char* step) {
  DWORD code = query_batch(listing, false);
  if (code != 0 && !listing.started && listing.layout == listing_layout::id_both && class_refused(code)) {
    listing.layout = listing_layout::full;
    code = query_batch(listing, true);
  }
  // An empty volume root has not even "." and "..": its first answer is
  // "no such file".
  if (code == ERROR_NO_MORE_FILES || code == ERROR_FILE_NOT_FOUND) return false;
  if (code != 0) throw launch_error(step, listing.path, std::wstring(), code);
  listing.started = true;
  // A success with nothing in it would have no first record to read.
  if (listing.batch_size == 0) return false;
  listing.next = 0;
  listing.batch_has_more = true;
  return true;
}

// Reads the record at `next` into listing.entry and steps past it.
void take_record(directory_listing& listing, const char* step) {
  listing_record record;
  const listing_record_fault fault =
      read_listing_record(reinterpret_cast<const unsigned char*>(listing.batch.data()), listing.batch_size,
                          listing.next, listing.layout, &record);
  if (fault != listing_record_fault::ok)
    throw launch_error(std::string(step) + ": " + describe_listing_fault(fault), listing.path, std::wstring(),
                       ERROR_INVALID_DATA);
  listing.entry.name = std::move(record.name);
  listing.entry.attributes = record.attributes;
  // EaSize holds the reparse tag when the entry is a reparse point (MS-FSCC
  // 2.4.17); extended attributes and reparse points exclude each other.
  listing.entry.reparse_tag = (record.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? record.ea_size : 0;
  if (record.next_entry_offset == 0)
    listing.batch_has_more = false;
  else
    listing.next += record.next_entry_offset;
}

// Positions the listing on the next entry other than "." and "..".
void next_entry(directory_listing& listing, const char* step) {
  do {
    if (!listing.batch_has_more && !read_batch(listing, step)) {
      listing.at_end = true;
      return;
    }
    take_record(listing, step);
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
  listing.batch_size = 0;
  listing.next = 0;
  listing.batch_has_more = false;
  listing.layout = listing_layout::id_both;
  listing.started = false;
  listing.at_end = false;
  next_entry(listing, step);
}

void advance_listing(directory_listing& listing, const char* step) { next_entry(listing, step); }
