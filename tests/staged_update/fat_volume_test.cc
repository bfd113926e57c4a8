#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/launch_error.h"
#include "installation.h"
#include "staged_update/apply_staged_update.h"
#include "file_handles/remove_tree.h"
#include "test_support.h"

// The removal on a volume without POSIX delete semantics (FAT32, exFAT):
// there the system refuses the POSIX form of deletion, so the removal takes
// its classic path (read-only cleared first), and an entry someone still
// holds open stays delete-pending and keeps its directory from going. Only a
// real Windows mounts such a volume; the Windows CI jobs make one and name a
// directory on it in LAUNCHER_TEST_FAT_DIRECTORY.

namespace {

using staged_update_test::add_attributes;
using staged_update_test::snapshot;
using staged_update_test::tree;

std::wstring file_system_of(const std::wstring& directory) {
  HANDLE handle = ::CreateFileW(directory.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::wstring();
  wchar_t name[MAX_PATH + 1] = {};
  BOOL ok = ::GetVolumeInformationByHandleW(handle, nullptr, 0, nullptr, nullptr, nullptr, name, MAX_PATH + 1);
  ::CloseHandle(handle);
  return ok ? std::wstring(name) : std::wstring();
}

// A scratch directory on the FAT volume, or a skip when none is given.
class FatVolume : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::wstring root = test_support::fat_directory();
    if (root.empty())
      GTEST_SKIP() << test_support::platform_lacks(
          "a volume without POSIX delete",
          "LAUNCHER_TEST_FAT_DIRECTORY names no directory on a FAT32 or exFAT volume (the Windows CI jobs make "
          "one; Wine 8 cannot, its file systems all delete as NTFS does)");
    const std::wstring file_system = file_system_of(root);
    ASSERT_TRUE(file_system == L"FAT32" || file_system == L"exFAT" || file_system == L"FAT")
        << "LAUNCHER_TEST_FAT_DIRECTORY " << test_support::narrow(root) << " is on \""
        << test_support::narrow(file_system) << "\", not on a FAT32 or exFAT volume";
    scratch = std::make_unique<test_support::scratch_directory>(root);
    ASSERT_FALSE(scratch->path.empty());
  }

  std::wstring at(const std::wstring& relative) const { return *scratch / relative; }

  std::unique_ptr<test_support::scratch_directory> scratch;
};

// A tree with read-only files and read-only directories on several levels
// is removed completely; its sibling is untouched.
TEST_F(FatVolume, RemoveTreeDeletesReadOnlyEntries) {
  test_support::write_file(at(L"sibling.txt"), "sibling");
  for (const wchar_t* file : {L"tree\\ro.txt", L"tree\\a\\hidden-ro.txt", L"tree\\a\\b\\plain.txt"})
    test_support::write_file(at(file), "x");
  add_attributes(at(L"tree\\ro.txt"), FILE_ATTRIBUTE_READONLY);
  add_attributes(at(L"tree\\a\\hidden-ro.txt"), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
  for (const wchar_t* directory : {L"tree\\a\\b", L"tree\\a"}) add_attributes(at(directory), FILE_ATTRIBUTE_READONLY);

  remove_tree(at(L"tree"));
  EXPECT_EQ(snapshot(scratch->path), (tree{{L"sibling.txt", "sibling"}}));
}

// A whole update on the FAT volume: staged files replace and join installed
// ones, and the staging directory goes, including a read-only leftover
// below a top-level "update" entry, which is never moved.
TEST_F(FatVolume, ApplyStagedUpdateMergesAndRemovesTheStagingDirectory) {
  const std::wstring base = scratch->path;
  test_support::write_file(at(L"app.jar"), "old app");
  test_support::write_file(at(L"update\\app.jar"), "new app");
  test_support::write_file(at(L"update\\lib\\extra.jar"), "extra");
  test_support::write_file(at(L"update\\update\\leftover.txt"), "leftover");
  add_attributes(at(L"update\\lib\\extra.jar"), FILE_ATTRIBUTE_READONLY);
  add_attributes(at(L"update\\update\\leftover.txt"), FILE_ATTRIBUTE_READONLY);

  EXPECT_EQ(apply_staged_update(base), update_outcome::applied);
  EXPECT_EQ(snapshot(base), (tree{{L"app.jar", "new app"},
                                  {L"lib", staged_update_test::directory_mark},
                                  {L"lib\\extra.jar", "extra"}}));
}

// A leftover that another process holds open (sharing delete) is marked for
// deletion but stays listed until it is closed, so its directory cannot go
// yet: the removal fails with an error naming what it could not delete, and
// a later removal, after the holder let go, completes. The directory that
// stayed is read-only and keeps that attribute, which the classic delete
// cleared for its attempts. Nothing outside the tree changes either time.
TEST_F(FatVolume, HeldLeftoverFailsTheRemovalUntilReleased) {
  test_support::write_file(at(L"sibling.txt"), "sibling");
  test_support::write_file(at(L"tree\\sub\\held.txt"), "held");
  test_support::write_file(at(L"tree\\other.txt"), "other");
  add_attributes(at(L"tree\\sub"), FILE_ATTRIBUTE_READONLY);
  HANDLE holder = ::CreateFileW(at(L"tree\\sub\\held.txt").c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE) << ::GetLastError();

  bool failed = false;
  try {
    remove_tree(at(L"tree"));
  } catch (const launch_error& error) {
    failed = true;
    EXPECT_EQ(error.code, static_cast<std::uint32_t>(ERROR_DIR_NOT_EMPTY)) << error.step;
    EXPECT_EQ(error.path, at(L"tree\\sub")) << error.step;
  }
  ::CloseHandle(holder);
  EXPECT_TRUE(failed) << "the removal reported success while a delete-pending entry kept its directory";
  const DWORD attributes = ::GetFileAttributesW(at(L"tree\\sub").c_str());
  ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES) << ::GetLastError();
  EXPECT_NE(attributes & FILE_ATTRIBUTE_READONLY, 0u) << "the directory that stayed lost its read-only attribute";

  remove_tree(at(L"tree"));
  EXPECT_EQ(snapshot(scratch->path), (tree{{L"sibling.txt", "sibling"}}));
}

}  // namespace
