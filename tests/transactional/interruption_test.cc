// A sealed update interrupted at any file step (the launcher killed as
// Task Manager or a power cut would), during the merge, during the
// recoveries that follow or during the confirmation after the new
// version's run, never lets the application see anything but the entirely
// new installation: each launcher starts it at most once, only once the
// update is whole, and the next plain start leaves no journal, backup,
// probation or staging.
#include <gtest/gtest.h>

#include "update_transaction/file_step.h"
#include "transactional_fixture.h"

namespace {

using transactional::installation;
using transactional::update_fixture;

class Interruption : public testing::TestWithParam<update_fixture> {
 protected:
  // The tree the application sees after the update ran without a kill.
  std::string entirely_new() {
    installation reference(GetParam());
    test_support::process_result result = reference.run(L"start.exe");
    EXPECT_EQ(result.status, 0u) << result.error;
    EXPECT_EQ(reference.layout.runs(), 1u);
    return reference.seen_without_backup();
  }
};

constexpr unsigned step_bound = 400;  // far beyond any fixture's steps

TEST_P(Interruption, EveryKillOfTheMergeEndsEntirelyNew) {
  const std::string expected = entirely_new();
  unsigned k = 1;
  for (;; ++k) {
    ASSERT_LT(k, step_bound);
    installation install(GetParam());
    const std::string old = install.manifest();
    ASSERT_NE(old, expected);
    test_support::process_result killed = install.run(L"launcher.exe", k);
    if (killed.status != kill_point_status) {
      // k is past the update's last step: the variant finished it and
      // started the application itself.
      EXPECT_EQ(killed.status, 0u) << killed.error;
      EXPECT_EQ(install.layout.runs(), 1u);
      if (GetParam().replaces_launcher) {
        // Its own former image, still running, is the one thing that
        // stays in the backup; the next start deletes it.
        EXPECT_EQ(install.seen_without_backup(), expected);
        EXPECT_NE(install.seen().find("update.backup"), std::string::npos);
        EXPECT_EQ(install.run(L"start.exe").status, 0u);
      } else {
        EXPECT_EQ(install.seen_without_backup(), expected);
      }
      EXPECT_TRUE(install.leftovers().empty()) << testing::PrintToString(install.leftovers());
      break;
    }
    // Killed after its application's run (while confirming the update):
    // that run saw the whole new tree.
    const unsigned ran = install.layout.runs();
    ASSERT_LE(ran, 1u) << "k=" << k;
    if (ran == 1) {
      EXPECT_EQ(install.seen_without_backup(), expected) << "k=" << k;
    }
    test_support::process_result start = install.run(L"start.exe");
    ASSERT_EQ(start.status, 0u) << "k=" << k << ": " << start.error;
    EXPECT_EQ(install.layout.runs(), ran + 1) << "k=" << k;
    EXPECT_EQ(install.seen_without_backup(), expected) << "k=" << k;
    EXPECT_TRUE(install.leftovers().empty()) << "k=" << k << ": " << testing::PrintToString(install.leftovers());
  }
  std::cout << GetParam().name << ": " << k - 1 << " file steps interrupted\n";
  EXPECT_GT(k, 8u);
}

// Each recovery is killed too, several times over, before a start lets one
// finish.
TEST_P(Interruption, KillsDuringRecoveryEndEntirelyNew) {
  const std::string expected = entirely_new();
  for (unsigned k = 2;; k += 3) {
    ASSERT_LT(k, step_bound);
    installation install(GetParam());
    if (install.run(L"launcher.exe", k).status != kill_point_status) break;
    // A recovery with little left to do may finish within j steps; it then
    // starts the application itself (and may be killed confirming it).
    unsigned launchers = 1;
    bool finished = false;
    for (unsigned j : {1u, 2u, 4u, 7u}) {
      test_support::process_result recovery = install.run(L"kill.exe", j);
      ++launchers;
      if (recovery.status != kill_point_status) {
        EXPECT_EQ(recovery.status, 0u) << "k=" << k << " j=" << j << ": " << recovery.error;
        finished = true;
        break;
      }
      EXPECT_LE(install.layout.runs(), launchers) << "k=" << k << " j=" << j;
      if (install.layout.runs() > 0) {
        EXPECT_EQ(install.seen_without_backup(), expected) << "k=" << k << " j=" << j;
      }
    }
    if (!finished) {
      test_support::process_result start = install.run(L"start.exe");
      ASSERT_EQ(start.status, 0u) << "k=" << k << ": " << start.error;
      ++launchers;
    }
    EXPECT_GE(install.layout.runs(), 1u) << "k=" << k;
    EXPECT_LE(install.layout.runs(), launchers) << "k=" << k;
    EXPECT_EQ(install.seen_without_backup(), expected) << "k=" << k;
    EXPECT_TRUE(install.leftovers().empty()) << "k=" << k << ": " << testing::PrintToString(install.leftovers());
  }
}

// A kill between "old file into the backup" and "staged file into its
// place", after which the staged file goes missing too: the recovery must
// not count the step as done (the commit would then delete the only copy
// of the old file with the backup). It undoes the update instead, the old
// file back in place, and the plain start runs the old installation.
TEST(InterruptedStep, AStagedFileMissingWithItsDestinationIsNeverCommitted) {
  const update_fixture& fixture = transactional::fixtures()[0];
  for (unsigned k = 1;; ++k) {
    ASSERT_LT(k, step_bound) << "no kill left lib\\a.jar moved aside and its staged file unplaced";
    installation install(fixture);
    ASSERT_EQ(install.run(L"launcher.exe", k).status, kill_point_status);
    if (test_support::file_exists(install / L"lib\\a.jar") || !test_support::file_exists(install / L"update\\lib\\a.jar"))
      continue;
    ASSERT_TRUE(::DeleteFileW((install / L"update\\lib\\a.jar").c_str())) << ::GetLastError();
    test_support::process_result start = install.run(L"start.exe");
    EXPECT_EQ(start.status, 0u) << "k=" << k << ": " << start.error;
    EXPECT_NE(start.error.find("missing"), std::string::npos) << start.error;
    EXPECT_EQ(test_support::read_file(install / L"lib\\a.jar"), "old a") << "k=" << k;
    EXPECT_EQ(test_support::read_file(install / L"docs\\readme.txt"), "old readme") << "k=" << k;
    EXPECT_EQ(install.layout.runs(), 1u);
    EXPECT_NE(test_support::read_file(install / L"update.outcome").find("result=rolled-back\n"), std::string::npos);
    break;
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Interruption, testing::ValuesIn(transactional::fixtures()),
                         [](const testing::TestParamInfo<update_fixture>& info) { return info.param.name; });

}  // namespace
