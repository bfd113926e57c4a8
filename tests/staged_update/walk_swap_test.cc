#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <string>

#include "common/launch_error.h"
#include "common/unique_handle.h"
#include "installation.h"
#include "staged_update/apply_staged_update.h"
#include "file_handles/directory_listing.h"
#include "staged_update/merge_tree.h"
#include "file_handles/move_by_handle.h"
#include "file_handles/relative_open.h"
#include "file_handles/remove_tree.h"
#include "update_transaction/transactional_update.h"
#include "test_support.h"

// Swaps in the staged tree while a walk is under way, made through the
// walks' test hook between listing an entry and opening it: whatever is
// swapped in, neither the merge nor the removal reaches outside the tree it
// started in. Every case keeps a canary tree outside, with the same names
// as the staged tree, which a walk that went by path would reach.

namespace {

using staged_update_test::directory_mark;
using staged_update_test::installation;
using staged_update_test::make_junction;
using staged_update_test::snapshot;
using staged_update_test::tree;
using staged_update_test::turn_into_junction;

// What the hook does; it runs once, at the first entry of the listing of
// `directory` (or at the entry `entry` of it, when that is given).
struct swap_plan {
  std::wstring directory;
  std::wstring entry;
  std::function<void()> swap;
  bool done = false;
};
swap_plan* current_plan = nullptr;

void run_swap(const directory_listing& listing) {
  swap_plan* plan = current_plan;
  if (plan == nullptr || plan->done || listing.path != plan->directory) return;
  if (!plan->entry.empty() && listing.entry.name != plan->entry) return;
  plan->done = true;
  plan->swap();
}

// Installs the plan for the life of the object.
struct hooked {
  explicit hooked(swap_plan& plan) {
    current_plan = &plan;
    walk_test_hook = run_swap;
  }
  ~hooked() {
    walk_test_hook = nullptr;
    current_plan = nullptr;
  }
  hooked(const hooked&) = delete;
  hooked& operator=(const hooked&) = delete;
};

// Files outside the installation that share the staged tree's names.
struct canary {
  test_support::scratch_directory scratch;
  canary() {
    test_support::write_file(scratch / L"a.txt", "canary a");
    test_support::write_file(scratch / L"b.txt", "canary b");
    test_support::write_file(scratch / L"sub\\c.txt", "canary c");
  }
};

// An installation whose staging directory holds d\a.txt, d\b.txt and
// d\sub\c.txt, the canary's names.
void stage_d(const installation& inst) {
  inst.stage(L"d\\a.txt", "staged a");
  inst.stage(L"d\\b.txt", "staged b");
  inst.stage(L"d\\sub\\c.txt", "staged c");
}

const char* const walks[] = {"merge", "removal"};

// The plan of the swap both junction cases make: when the walk reaches the
// entry d of the staging directory, d is moved into `aside` and a junction
// to `target` takes its place.
swap_plan swap_d_for_junction(const installation& inst, const std::wstring& aside, const std::wstring& target) {
  const std::wstring d = inst.staging + L"\\d";
  const std::wstring moved = aside + L"\\d";
  return swap_plan{inst.staging, L"d", [d, moved, target] {
                     ASSERT_TRUE(::MoveFileExW(d.c_str(), moved.c_str(), 0)) << ::GetLastError();
                     make_junction(d, target);
                   }};
}

// Whether a file opened relative to a held directory can still be renamed
// through its handle after that directory has been renamed, as Windows
// documents for every open handle. Wine 8 renames by the path a file had
// when opened and refuses (measured: ERROR_INVALID_HANDLE).
bool renames_follow_moved_directories() {
  test_support::scratch_directory scratch;
  test_support::write_file(scratch / L"d\\f.txt", "f");
  unique_handle top, held, file;
  if (open_path(scratch.path, FILE_TRAVERSE, link_handling::follow, &top) != 0) return false;
  if (open_path(scratch / L"d", FILE_LIST_DIRECTORY, link_handling::open_link_itself, &held) != 0) return false;
  if (!::MoveFileExW((scratch / L"d").c_str(), (scratch / L"moved").c_str(), 0)) return false;
  if (open_relative(held.get(), L"f.txt", DELETE, link_handling::open_link_itself, &file) != 0) return false;
  return rename_by_handle(file.get(), top.get(), L"out.txt") == 0 && test_support::file_exists(scratch / L"out.txt");
}

void run_walk(const std::string& walk, const installation& inst) {
  if (walk == "merge")
    apply_staged_update(inst.base);
  else
    remove_tree(inst.staging);
}

// The directory being listed is renamed away once its listing has begun,
// and another directory with the same names put at its path: the merge
// goes on in the directory it holds, wherever that now stands, and moves
// every file out of it. (The directory now at the path is part of the
// staged tree too; whether the staging directory's listing still yields it
// is the file system's affair.)
TEST(WalkSwap, ADirectoryRenamedAwayIsFollowedNotItsPath) {
  if (!renames_follow_moved_directories())
    GTEST_SKIP() << test_support::platform_lacks("renames through a handle whose directory was renamed",
                                                 "Wine 8 renames a file by the path it had when opened and refuses "
                                                 "once its directory has moved (ERROR_INVALID_HANDLE)");
  installation inst;
  test_support::scratch_directory elsewhere;
  stage_d(inst);
  const std::wstring d = inst.staging + L"\\d";
  swap_plan plan{d, L"", [&] {
                   ASSERT_TRUE(::MoveFileExW(d.c_str(), (elsewhere / L"held").c_str(), 0)) << ::GetLastError();
                   test_support::write_file(d + L"\\a.txt", "impostor a");
                   test_support::write_file(d + L"\\sub\\c.txt", "impostor c");
                 }};
  hooked hook(plan);
  try {
    merge_tree(inst.staging, inst.base);
  } catch (const launch_error& error) {
    ADD_FAILURE() << "the merge failed: " << error.step << " " << test_support::narrow(error.path) << " -> "
                  << test_support::narrow(error.other_path) << " (" << error.code << ")";
  }
  ASSERT_TRUE(plan.done) << "the hook never ran";
  EXPECT_EQ(snapshot(elsewhere.path), (tree{{L"held", directory_mark}, {L"held\\sub", directory_mark}}))
      << "files of the held directory were left behind";
  tree base = snapshot(inst.base);
  EXPECT_EQ(base[L"d\\b.txt"], "staged b") << "only the held directory has it";
  for (const wchar_t* name : {L"d\\a.txt", L"d\\sub\\c.txt"}) EXPECT_EQ(base.count(name), 1u);
}

// A directory being walked is emptied and turned into a junction in place
// (that needs write-attribute access alone, which no share mode denies).
// Its entries listed before are gone from the directory the walk holds, so
// the walk fails on the next one; nothing of the junction's target is
// moved or deleted.
TEST(WalkSwap, ADirectoryTurnedIntoAJunctionInPlaceRedirectsNeitherWalk) {
  if (!test_support::junctions_supported()) GTEST_SKIP() << test_support::junctions_unsupported_reason;
  for (const std::string walk : walks) {
    SCOPED_TRACE(walk);
    installation inst;
    canary target;
    test_support::scratch_directory aside;
    const tree canary_before = snapshot(target.scratch.path);
    stage_d(inst);
    const std::wstring d = inst.staging + L"\\d";
    swap_plan plan{d, L"", [&] {
                     for (const wchar_t* name : {L"a.txt", L"b.txt", L"sub"})
                       ASSERT_TRUE(::MoveFileExW((d + L"\\" + name).c_str(), (aside / name).c_str(), 0))
                           << ::GetLastError();
                     ASSERT_EQ(turn_into_junction(d, target.scratch.path), 0u);
                   }};
    hooked hook(plan);
    try {
      run_walk(walk, inst);
      ADD_FAILURE() << "the walk went on as if its entries were still there";
    } catch (const launch_error& error) {
      EXPECT_EQ(error.code, static_cast<std::uint32_t>(ERROR_FILE_NOT_FOUND)) << error.step;
      std::cout << walk << " stopped: " << error.step << " " << test_support::narrow(error.path) << " ("
                << error.code << ")\n";
    }
    ASSERT_TRUE(plan.done) << "the hook never ran";
    EXPECT_EQ(snapshot(target.scratch.path), canary_before);
  }
}

// A directory listed as such is swapped for a junction before the walk
// opens it: the entry opened is the junction itself, so it is not entered;
// the merge passes over it and the removal deletes it as a link.
TEST(WalkSwap, ADirectorySwappedForAJunctionBeforeItIsOpenedIsNotEntered) {
  if (!test_support::junctions_supported()) GTEST_SKIP() << test_support::junctions_unsupported_reason;
  for (const std::string walk : walks) {
    SCOPED_TRACE(walk);
    installation inst;
    canary target;
    test_support::scratch_directory aside;
    const tree canary_before = snapshot(target.scratch.path);
    inst.install(L"app.jar", "old app");
    stage_d(inst);
    swap_plan plan = swap_d_for_junction(inst, aside.path, target.scratch.path);
    hooked hook(plan);
    run_walk(walk, inst);
    ASSERT_TRUE(plan.done) << "the hook never ran";
    EXPECT_EQ(snapshot(target.scratch.path), canary_before);
    EXPECT_EQ(snapshot(inst.base), (tree{{L"app.jar", "old app"}})) << "the staging directory stays or a file moved";
  }
}

// The transactional mode plans first and moves later, by the relative
// paths of its journal. A staged directory swapped for a junction to
// another tree while the plan walks the staging directory (so between the
// plan and the moves) must not let a move reach through it: the moves open
// each staged directory on the way as itself and refuse a link, so the
// update rolls back, and nothing of the junction's target moves into the
// installation.
TEST(WalkSwap, TheTransactionalModeMovesNothingThroughAStagedDirectoryTurnedJunction) {
  if (!test_support::junctions_supported()) GTEST_SKIP() << test_support::junctions_unsupported_reason;
  installation inst;
  canary target;
  test_support::scratch_directory aside;
  const tree canary_before = snapshot(target.scratch.path);
  inst.install(L"app.jar", "old app");
  stage_d(inst);
  swap_plan plan = swap_d_for_junction(inst, aside.path, target.scratch.path);
  hooked hook(plan);
  try {
    apply_transactional_update(inst.base);
    ADD_FAILURE() << "the update went through the junction";
  } catch (const launch_error& error) {
    EXPECT_EQ(error.code, static_cast<std::uint32_t>(ERROR_DIRECTORY)) << error.step;
    EXPECT_EQ(error.step.rfind("update rolled back", 0), 0u) << error.step;
    std::cout << "the update stopped: " << error.step << " " << test_support::narrow(error.path) << " ("
              << error.code << ")\n";
  }
  ASSERT_TRUE(plan.done) << "the hook never ran";
  EXPECT_EQ(snapshot(target.scratch.path), canary_before) << "a file of the junction's target moved";
  tree base = snapshot(inst.base);
  EXPECT_EQ(base[L"app.jar"], "old app");
  for (const wchar_t* name : {L"d\\a.txt", L"d\\b.txt", L"d\\sub\\c.txt"})
    EXPECT_EQ(base.count(name), 0u) << test_support::narrow(name) << " came in through the junction";
}

// A file comes to stand at a staged file's destination after the plan
// listed that folder as without it. The move, which never replaces,
// refuses with the code the engine knows, and the late file goes aside
// into the backup like any file the update replaces; the update lands.
TEST(WalkSwap, TheTransactionalModeMovesAsideAFileThatAppearsAfterThePlan) {
  installation inst;
  inst.install(L"app.jar", "old app");
  inst.stage(L"late.txt", "staged late");
  const std::wstring late = inst.base + L"\\late.txt";
  swap_plan plan{inst.base + L"\\", L"", [&] { test_support::write_file(late, "late"); }};
  hooked hook(plan);
  try {
    EXPECT_EQ(apply_transactional_update(inst.base), update_outcome::applied);
  } catch (const launch_error& error) {
    ADD_FAILURE() << "the update failed: " << error.step << " " << test_support::narrow(error.path) << " ("
                  << error.code << ")";
  }
  ASSERT_TRUE(plan.done) << "the hook never ran";
  tree base = snapshot(inst.base);
  EXPECT_EQ(base[L"late.txt"], "staged late");
  EXPECT_EQ(base[L"app.jar"], "old app");
  EXPECT_EQ(base.count(L"update"), 0u);
}

}  // namespace
