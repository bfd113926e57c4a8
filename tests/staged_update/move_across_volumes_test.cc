#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "common/launch_error.h"
#include "common/unique_handle.h"
#include "installation.h"
#include "file_handles/move_by_handle.h"
#include "file_handles/relative_open.h"
#include "test_support.h"

// A staged file whose destination is on another volume: the rename is
// refused there (ERROR_NOT_SAME_DEVICE), so the move copies the content,
// attributes and times through the handles and then deletes the staged
// file through its own, as MoveFileExW with MOVEFILE_COPY_ALLOWED would.

namespace {

using staged_update_test::add_attributes;
using staged_update_test::snapshot;
using staged_update_test::tree;

// A directory on another volume than the temporary folder, told by a
// rename between the two being refused as such: the FAT volume the Windows
// jobs mount, or under Wine a unix file system on another device.
std::wstring other_volume(const test_support::scratch_directory& here) {
  test_support::write_file(here / L"probe", "probe");
  for (const std::wstring& root : {test_support::fat_directory(), std::wstring(L"Z:\\dev\\shm")}) {
    if (root.empty() || !test_support::directory_exists(root)) continue;
    const std::wstring target = root + L"\\launcher-volume-probe";
    if (::MoveFileExW((here / L"probe").c_str(), target.c_str(), 0)) {
      ::MoveFileExW(target.c_str(), (here / L"probe").c_str(), MOVEFILE_COPY_ALLOWED);
      continue;
    }
    if (::GetLastError() == ERROR_NOT_SAME_DEVICE) return root;
  }
  return std::wstring();
}

ULONGLONG last_write(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  EXPECT_TRUE(::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) << ::GetLastError();
  return (static_cast<ULONGLONG>(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
}

struct across_case {
  const char* what;
  DWORD staged_attributes;     // added to the staged file
  const char* installed;       // what stands at the destination first (null: nothing)
  DWORD installed_attributes;  // added to it
};

// Moved files arrive with their content, attributes and last write time,
// over nothing, over an old file, and over a read-only or hidden one; the
// staged files are gone.
TEST(MoveAcrossVolumes, CopiesContentAttributesAndTimesThenDeletesTheStagedFile) {
  test_support::scratch_directory staging;
  const std::wstring root = other_volume(staging);
  if (root.empty())
    GTEST_SKIP() << "no second volume here: set LAUNCHER_TEST_FAT_DIRECTORY to a directory on another volume";
  test_support::scratch_directory installed(root);
  const across_case cases[] = {
      {"new file", 0, nullptr, 0},
      {"replaces a file", 0, "old", 0},
      {"replaces a read-only file", 0, "old read-only", FILE_ATTRIBUTE_READONLY},
      {"replaces a hidden file", FILE_ATTRIBUTE_HIDDEN, "old hidden", FILE_ATTRIBUTE_HIDDEN},
      {"a read-only staged file lands read-only", FILE_ATTRIBUTE_READONLY, "old", 0},
  };
  unique_handle from, to;
  ASSERT_EQ(open_path(staging.path, FILE_LIST_DIRECTORY, link_handling::follow, &from), 0u);
  ASSERT_EQ(open_path(installed.path, FILE_TRAVERSE, link_handling::follow, &to), 0u);
  int number = 0;
  for (const across_case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::wstring name = L"file" + std::to_wstring(++number) + L".bin";
    const std::string content = std::string("staged ") + c.what + std::string(300000, 'x');
    test_support::write_file(staging / name, content);
    // An old time, so that a copy that took the time of its making shows.
    HANDLE staged = ::CreateFileW((staging / name).c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(staged, INVALID_HANDLE_VALUE);
    FILE_BASIC_INFO times{};
    times.LastWriteTime.QuadPart = 130000000000000000LL;  // 2012
    ::SetFileInformationByHandle(staged, FileBasicInfo, &times, sizeof times);
    ::CloseHandle(staged);
    if (c.staged_attributes != 0) add_attributes(staging / name, c.staged_attributes);
    if (c.installed != nullptr) {
      test_support::write_file(installed / name, c.installed);
      if (c.installed_attributes != 0) add_attributes(installed / name, c.installed_attributes);
    }
    const ULONGLONG staged_time = last_write(staging / name);

    try {
      move_staged_entry(from.get(), name, staging / name, move_destination{to.get(), name, installed / name});
    } catch (const launch_error& error) {
      ADD_FAILURE() << "the move failed: " << error.step << " (" << error.code << ")";
      continue;
    }
    EXPECT_FALSE(test_support::file_exists(staging / name)) << "the staged file stayed";
    EXPECT_EQ(test_support::read_file(installed / name), content);
    const DWORD attributes = ::GetFileAttributesW((installed / name).c_str());
    const DWORD kept = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN;
    EXPECT_EQ(attributes & kept, c.staged_attributes & kept) << std::hex << attributes;
    // FAT keeps write times in steps of 2 s.
    const ULONGLONG moved_time = last_write(installed / name);
    EXPECT_LE((moved_time > staged_time ? moved_time - staged_time : staged_time - moved_time), 20000000u);
  }
  EXPECT_EQ(snapshot(staging.path), (tree{{L"probe", "probe"}}));
}

// A directory at the destination refuses the copy as it refuses a rename:
// at once, and the staged file stays.
TEST(MoveAcrossVolumes, ADirectoryAtTheDestinationFailsAtOnce) {
  test_support::scratch_directory staging;
  const std::wstring root = other_volume(staging);
  if (root.empty())
    GTEST_SKIP() << "no second volume here: set LAUNCHER_TEST_FAT_DIRECTORY to a directory on another volume";
  test_support::scratch_directory installed(root);
  test_support::write_file(staging / L"cache", "staged");
  test_support::write_file(installed / L"cache\\entry", "cached");
  unique_handle from, to;
  ASSERT_EQ(open_path(staging.path, FILE_LIST_DIRECTORY, link_handling::follow, &from), 0u);
  ASSERT_EQ(open_path(installed.path, FILE_TRAVERSE, link_handling::follow, &to), 0u);
  auto started = std::chrono::steady_clock::now();
  try {
    move_staged_entry(from.get(), L"cache", staging / L"cache", move_destination{to.get(), L"cache", installed / L"cache"});
    ADD_FAILURE() << "a staged file replaced a directory";
  } catch (const launch_error& error) {
    EXPECT_EQ(error.step, "move");
    EXPECT_EQ(error.code, static_cast<std::uint32_t>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(error.waited_ms, 0u) << "a refusal that stays was retried";
  }
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(), 3.0);
  EXPECT_EQ(test_support::read_file(staging / L"cache"), "staged");
  EXPECT_EQ(test_support::read_file(installed / L"cache\\entry"), "cached");
}

}  // namespace
