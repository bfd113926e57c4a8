#include "staged_update/remove_tree.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <thread>

#include "common/launch_error.h"
#include "common/unique_handle.h"
#include "installation.h"
#include "test_support.h"

namespace {

using staged_update_test::add_attributes;
using staged_update_test::snapshot;
using staged_update_test::tree;

// A tree with read-only, hidden and system files and read-only directories
// on several levels is removed completely; its sibling is untouched.
TEST(RemoveTree, RemovesReadOnlyHiddenAndSystemEntries) {
  test_support::scratch_directory scratch;
  test_support::write_file(scratch / L"sibling.txt", "sibling");
  const wchar_t* files[] = {L"tree\\plain.txt", L"tree\\ro.txt", L"tree\\a\\hidden.txt", L"tree\\a\\b\\ro.txt",
                            L"tree\\a\\b\\system.txt"};
  for (const wchar_t* file : files) test_support::write_file(scratch / file, "x");
  test_support::make_directories(scratch / L"tree\\a\\b\\empty");
  add_attributes(scratch / L"tree\\ro.txt", FILE_ATTRIBUTE_READONLY);
  add_attributes(scratch / L"tree\\a\\hidden.txt", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY);
  add_attributes(scratch / L"tree\\a\\b\\ro.txt", FILE_ATTRIBUTE_READONLY);
  add_attributes(scratch / L"tree\\a\\b\\system.txt", FILE_ATTRIBUTE_SYSTEM);
  for (const wchar_t* directory : {L"tree\\a\\b\\empty", L"tree\\a\\b", L"tree\\a", L"tree"})
    add_attributes(scratch / directory, FILE_ATTRIBUTE_READONLY);

  remove_tree(scratch / L"tree");
  EXPECT_EQ(snapshot(scratch.path), (tree{{L"sibling.txt", "sibling"}}));
}

// A path that is a single read-only file is removed as well.
TEST(RemoveTree, RemovesASingleReadOnlyFile) {
  test_support::scratch_directory scratch;
  test_support::write_file(scratch / L"ro.txt", "x");
  add_attributes(scratch / L"ro.txt", FILE_ATTRIBUTE_READONLY);
  remove_tree(scratch / L"ro.txt");
  EXPECT_EQ(snapshot(scratch.path), tree{});
}

// A leftover held open without delete sharing for a moment (as a scanner
// holds a new file) does not stop the removal: it waits, and once the
// holder lets go the whole tree goes.
TEST(RemoveTree, WaitsForAnEntryHeldForAMoment) {
  test_support::scratch_directory scratch;
  test_support::write_file(scratch / L"tree\\sub\\held.txt", "held");
  test_support::write_file(scratch / L"tree\\other.txt", "other");
  unique_handle held(::CreateFileW((scratch / L"tree\\sub\\held.txt").c_str(), GENERIC_READ,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                   nullptr));
  ASSERT_TRUE(held.valid()) << ::GetLastError();
  std::thread holder([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    held.reset();
  });
  auto started = std::chrono::steady_clock::now();
  try {
    remove_tree(scratch / L"tree");
  } catch (const launch_error& error) {
    ADD_FAILURE() << "the removal gave up: " << error.step << " " << error.code << " after " << error.waited_ms
                  << " ms";
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  holder.join();
  std::cout << "removal waited for the held entry: " << seconds << " s\n";
  EXPECT_GE(seconds, 1.0) << "the entry was deleted while held; the hold proves nothing here";
  EXPECT_EQ(snapshot(scratch.path), tree{});
}

// A leftover whose holder deletes it while the removal waits for it (a
// helper removing its own file as it ends) leaves what the removal wanted:
// the tree goes, and nothing is reported.
TEST(RemoveTree, AnEntryItsHolderDeletesMeanwhileIsNoFailure) {
  test_support::scratch_directory scratch;
  test_support::write_file(scratch / L"tree\\sub\\lock.tmp", "lock");
  // Delete access for the holder, no delete sharing for anyone else: the
  // removal's own opens are refused until the holder's file is gone.
  unique_handle held(::CreateFileW((scratch / L"tree\\sub\\lock.tmp").c_str(), GENERIC_READ | DELETE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                   nullptr));
  ASSERT_TRUE(held.valid()) << ::GetLastError();
  DWORD holder_error = 0;  // checked after the join, on the test's own thread
  std::thread holder([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    FILE_DISPOSITION_INFO dispose{};
    dispose.DeleteFile = TRUE;
    if (!::SetFileInformationByHandle(held.get(), FileDispositionInfo, &dispose, sizeof dispose))
      holder_error = ::GetLastError();
    held.reset();
  });
  try {
    remove_tree(scratch / L"tree");
  } catch (const launch_error& error) {
    ADD_FAILURE() << "the removal failed: " << error.step << " " << test_support::narrow(error.path) << " "
                  << error.code << " after " << error.waited_ms << " ms";
  }
  holder.join();
  EXPECT_EQ(holder_error, 0u) << "the holder could not delete its file";
  EXPECT_EQ(snapshot(scratch.path), tree{});
}

// What the removal relies on while it empties a directory: a pin (read
// data access, no delete sharing) lets the directory be listed and its
// entries be deleted, yet no one can rename or delete it until the pin
// closes. The pin reads the entry's own kind.
TEST(RemoveTree, PinnedDirectoryCanBeEmptiedButNotRenamed) {
  test_support::scratch_directory scratch;
  test_support::write_file(scratch / L"dir\\child.txt", "child");
  const std::wstring dir = scratch / L"dir";
  unique_handle pin;
  FILE_ATTRIBUTE_TAG_INFO kind{};
  ASSERT_EQ(pin_entry(dir, &pin, &kind), 0u);
  ASSERT_TRUE(pin.valid());
  EXPECT_NE(kind.FileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
  EXPECT_EQ(kind.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT, 0u);

  WIN32_FIND_DATAW entry;
  HANDLE find = ::FindFirstFileExW((dir + L"\\*").c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr,
                                   0);
  EXPECT_NE(find, INVALID_HANDLE_VALUE) << "the listing must open beside the pin: " << ::GetLastError();
  if (find != INVALID_HANDLE_VALUE) ::FindClose(find);
  EXPECT_FALSE(::MoveFileExW(dir.c_str(), (scratch / L"renamed").c_str(), 0)) << "a pinned directory was renamed";
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_TRUE(::DeleteFileW((dir + L"\\child.txt").c_str())) << ::GetLastError();

  pin.reset();
  EXPECT_TRUE(::MoveFileExW(dir.c_str(), (scratch / L"renamed").c_str(), 0)) << ::GetLastError();
}

}  // namespace
