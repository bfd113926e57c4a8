#include "file_handles/remove_tree.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <thread>
#include <vector>

#include "common/launch_error.h"
#include "common/unique_handle.h"
#include "installation.h"
#include "file_handles/directory_listing.h"
#include "file_handles/relative_open.h"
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

// What both walks rely on: a directory is listed through its handle (every
// entry, hidden ones included, without "." and ".."), and a name opened
// relative to that handle is looked up in the directory the handle holds,
// even after that directory has been renamed and another one with the same
// entry names put at its old path.
TEST(RemoveTree, ListingAndOpensFollowTheHeldDirectoryNotItsPath) {
  test_support::scratch_directory scratch;
  const std::wstring dir = scratch / L"dir";
  test_support::write_file(dir + L"\\child.txt", "held");
  test_support::write_file(dir + L"\\hidden.txt", "hidden");
  add_attributes(dir + L"\\hidden.txt", FILE_ATTRIBUTE_HIDDEN);
  unique_handle held;
  ASSERT_EQ(open_path(dir, FILE_LIST_DIRECTORY, link_handling::open_link_itself, &held), 0u);

  ASSERT_TRUE(::MoveFileExW(dir.c_str(), (scratch / L"moved").c_str(), 0)) << ::GetLastError();
  test_support::write_file(dir + L"\\child.txt", "impostor");
  test_support::write_file(dir + L"\\other.txt", "impostor");

  std::vector<std::wstring> names;
  directory_listing listing;
  for (open_listing(listing, held.get(), dir, "list"); !listing.at_end; advance_listing(listing, "list"))
    names.push_back(listing.entry.name);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::wstring>{L"child.txt", L"hidden.txt"}));

  unique_handle child;
  ASSERT_EQ(open_relative(held.get(), L"child.txt", FILE_READ_DATA, link_handling::open_link_itself, &child), 0u);
  char bytes[16] = {};
  DWORD read = 0;
  ASSERT_TRUE(::ReadFile(child.get(), bytes, sizeof bytes, &read, nullptr)) << ::GetLastError();
  EXPECT_EQ(std::string(bytes, read), "held");
  EXPECT_EQ(open_relative(held.get(), L"other.txt", FILE_READ_DATA, link_handling::open_link_itself, &child),
            static_cast<std::uint32_t>(ERROR_FILE_NOT_FOUND));
}

}  // namespace
