#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "common/launch_error.h"
#include "file_handles/directory_listing.h"
#include "file_handles/relative_open.h"
#include "installation.h"
#include "test_support.h"
#include "update_transaction/backup_cleanup.h"
#include "update_transaction/probation.h"
#include "update_transaction/transactional_update.h"

// The transactional update reaches what it removes, what it plans and what
// it deletes afterwards through held handles: nested removals still go, the
// backup goes whole (later, and only its own generation), a file system that
// cannot open relative to a handle stops the update before anything moves,
// and a folder on a removal's way that became a junction after the removal
// list was checked takes nothing of another tree away.

namespace {

using staged_update_test::directory_mark;
using staged_update_test::installation;
using staged_update_test::make_junction;
using staged_update_test::snapshot;
using staged_update_test::tree;

bool exists(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The installation without the launcher's own record of the attempt.
tree without_outcome(tree t) {
  t.erase(L"update.outcome");
  return t;
}

TEST(TransactionalWalks, NestedRemovalsGoAndTheBackupGoesOnlyAfterTheDeletionStep) {
  installation inst;
  inst.install(L"plugins\\old\\sub\\two.jar", "old two");
  inst.install(L"plugins\\old\\one.jar", "old one");
  inst.install(L"plugins\\kept.jar", "kept");
  inst.install(L"docs\\a\\b\\c\\readme.txt", "old readme");
  inst.install(L"docs\\a\\keep.txt", "kept too");
  inst.install(L"top.txt", "old top");
  inst.stage(L"app.jar", "new app");
  test_support::write_file(inst.staging + L"\\.remove",
                           "plugins/old/sub/two.jar\nplugins\\old\ndocs/a/b\ntop.txt\nnot/there/at/all\n");
  EXPECT_EQ(apply_transactional_update(inst.base), update_outcome::applied);
  // Committed: no journal; what went aside is kept while the update is on
  // probation, and after its confirmation waits for the deletion step.
  EXPECT_FALSE(exists(inst.at(L"update.journal")));
  EXPECT_TRUE(exists(inst.at(L"update.probation")));
  EXPECT_TRUE(confirm_probation(inst.base));
  EXPECT_TRUE(exists(inst.at(L"update.backup")));
  start_backup_deletion();
  finish_backup_deletion();
  EXPECT_EQ(without_outcome(snapshot(inst.base)), (tree{{L"app.jar", "new app"},
                                                        {L"docs", directory_mark},
                                                        {L"docs\\a", directory_mark},
                                                        {L"docs\\a\\keep.txt", "kept too"},
                                                        {L"plugins", directory_mark},
                                                        {L"plugins\\kept.jar", "kept"}}));
}

TEST(TransactionalWalks, APlanOverAFileSystemWithoutRelativeOpensMovesNothing) {
  // Staged trees with and without folders, and with a removal list: the
  // plan reaches each as the moves would, so the refusal comes first.
  const std::vector<std::function<void(const installation&)>> stagings = {
      [](const installation& inst) { inst.stage(L"app.jar", "new app"); },
      [](const installation& inst) { inst.stage(L"lib\\deep\\x.jar", "new x"); },
      [](const installation& inst) {
        inst.stage(L"app.jar", "new app");
        test_support::write_file(inst.staging + L"\\.remove", "lib/a.jar\n");
      },
  };
  for (std::size_t i = 0; i < stagings.size(); ++i) {
    installation inst;
    inst.install(L"app.jar", "old app");
    inst.install(L"lib\\a.jar", "old a");
    stagings[i](inst);
    const tree before = snapshot(inst.base);
    relative_open_test_hook = [](const std::wstring&) -> std::uint32_t { return ERROR_INVALID_PARAMETER; };
    try {
      apply_transactional_update(inst.base);
      ADD_FAILURE() << "case " << i << ": applied without relative opens";
    } catch (const launch_error& error) {
      EXPECT_EQ(error.step.rfind("update refused", 0), 0u) << "case " << i << ": " << error.step;
      EXPECT_EQ(error.code, static_cast<std::uint32_t>(ERROR_INVALID_PARAMETER)) << "case " << i;
    }
    relative_open_test_hook = nullptr;
    EXPECT_EQ(without_outcome(snapshot(inst.base)), before) << "case " << i;
  }
}

TEST(BackupCleanup, DeletesEveryKindOfEntryThroughTheListingHandles) {
  installation inst;
  const std::wstring root = inst.at(L"update.backup");
  test_support::write_file(root + L"\\1\\0\\0", "a file");
  test_support::write_file(root + L"\\1\\0\\1\\tree\\deep\\deeper\\x.txt", "a removed tree");
  test_support::write_file(root + L"\\1\\0\\2", "read-only");
  staged_update_test::add_attributes(root + L"\\1\\0\\2", FILE_ATTRIBUTE_READONLY);
  test_support::write_file(root + L"\\1\\0\\3", "hidden and system");
  staged_update_test::add_attributes(root + L"\\1\\0\\3", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  test_support::write_file(root + L"\\1\\staging\\.sealed", "seal\n");
  ASSERT_TRUE(::CreateDirectoryW((root + L"\\1\\staging\\empty").c_str(), nullptr));
  test_support::write_file(root + L"\\2\\0\\0", "another generation");
  test_support::write_file(root + L"\\3.rollback", "");

  discard_generation(root, root + L"\\2");
  EXPECT_FALSE(exists(root + L"\\2"));
  EXPECT_TRUE(exists(root + L"\\1\\0\\0")) << "another generation was touched";

  discard_backup(root);
  EXPECT_FALSE(exists(root));
}

TEST(BackupCleanup, AGenerationLeavesTheBackupFolderWhileAnotherIsInIt) {
  installation inst;
  const std::wstring root = inst.at(L"update.backup");
  test_support::write_file(root + L"\\1\\0\\0", "older leftover");
  test_support::write_file(root + L"\\2\\0\\0", "this update's");
  discard_generation(root, root + L"\\2");
  EXPECT_EQ(snapshot(root), (tree{{L"1", directory_mark}, {L"1\\0", directory_mark}, {L"1\\0\\0", "older leftover"}}));
  discard_generation(root, root + L"\\1");
  EXPECT_FALSE(exists(root));
}

// A file held open without delete sharing (a scanner, a helper) cannot go
// now; the deletion is not retried, leaves it, and takes the rest.
TEST(BackupCleanup, AHeldFileStaysAndTheRestGoes) {
  installation inst;
  const std::wstring root = inst.at(L"update.backup");
  test_support::write_file(root + L"\\1\\0\\0", "held");
  test_support::write_file(root + L"\\1\\0\\1", "free");
  HANDLE held = ::CreateFileW((root + L"\\1\\0\\0").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const DWORD started = ::GetTickCount();
  discard_backup(root);
  EXPECT_LT(::GetTickCount() - started, 2000u) << "the deletion waited for the held file";
  EXPECT_TRUE(exists(root + L"\\1\\0\\0"));
  EXPECT_FALSE(exists(root + L"\\1\\0\\1"));
  ::CloseHandle(held);
  discard_backup(root);
  EXPECT_FALSE(exists(root));
}

// What the hook does: at the first entry of the staging directory's
// listing (the plan's walk, after the removal list was checked), it turns
// plugins into a junction to the canary.
std::function<void()>* pending_swap = nullptr;
std::wstring swap_directory;

void swap_once(const directory_listing& listing) {
  if (pending_swap == nullptr || listing.path != swap_directory) return;
  std::function<void()> swap = *pending_swap;
  pending_swap = nullptr;
  swap();
}

TEST(TransactionalWalks, ARemovalThroughAFolderTurnedJunctionAfterTheCheckRollsBack) {
  if (!test_support::junctions_supported()) GTEST_SKIP() << test_support::junctions_unsupported_reason;
  installation inst;
  test_support::scratch_directory canary, aside;
  test_support::write_file(canary / L"old\\one.jar", "canary one");
  const tree canary_before = snapshot(canary.path);
  inst.install(L"plugins\\old\\one.jar", "old one");
  inst.install(L"app.jar", "old app");
  inst.stage(L"app.jar", "new app");
  test_support::write_file(inst.staging + L"\\.remove", "plugins/old\n");
  std::function<void()> swap = [&] {
    ASSERT_TRUE(::MoveFileExW(inst.at(L"plugins").c_str(), (aside / L"plugins").c_str(), 0)) << ::GetLastError();
    make_junction(inst.at(L"plugins"), canary.path);
  };
  pending_swap = &swap;
  swap_directory = inst.staging;
  walk_test_hook = swap_once;
  try {
    apply_transactional_update(inst.base);
    ADD_FAILURE() << "the removal went through the junction";
  } catch (const launch_error& error) {
    EXPECT_EQ(error.step.rfind("update rolled back", 0), 0u) << error.step;
    EXPECT_EQ(error.path, inst.at(L"plugins")) << "the report names the link";
    EXPECT_EQ(error.code, static_cast<std::uint32_t>(ERROR_DIRECTORY));
  }
  walk_test_hook = nullptr;
  EXPECT_EQ(pending_swap, nullptr) << "the hook never ran";
  EXPECT_EQ(snapshot(canary.path), canary_before) << "something of the junction's target was taken away";
  EXPECT_EQ(test_support::read_file(inst.at(L"app.jar")), "old app");
  EXPECT_TRUE(exists(inst.at(L"update\\app.jar")));
}

}  // namespace
