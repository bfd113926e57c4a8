// An update that the option-on launcher has applied is on probation until
// the new version shows it works (the library's mark, a run that ends with
// 0 or 69, a run that lasts long enough); a new version that fails at every
// start is reverted to the previous tree, byte for byte, with the record
// saying why, and the same update is never applied again.
#include <gtest/gtest.h>

#include "update_transaction/file_step.h"
#include "transactional_fixture.h"

namespace {

using transactional::installation;
using transactional::update_fixture;

// The new version crashes at every start: it has the marker new.txt, which
// the update adds. The previous version takes its snapshot and ends with 0.
constexpr const char* crash_when_new = "exit-if-exists new.txt 0xC0000005\nsnapshot runtime\\bin\\seen.txt\n";

void stage_marker(const installation& install) {
  test_support::write_file(install / L"update\\new.txt", "the new version");
}

std::string outcome(const installation& install) {
  std::string text;
  test_support::read_file(install / L"update.outcome", &text);
  return text;
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// What the previous version sees when no update was ever staged.
std::string previous_of(const update_fixture& fixture) {
  installation reference(fixture);
  test_support::remove_tree_fully(reference / L"update");
  EXPECT_EQ(reference.run(L"start.exe").status, 0u);
  return reference.seen();
}

class Probation : public testing::TestWithParam<update_fixture> {
 protected:
  std::string previous() { return previous_of(GetParam()); }
};

// Two crashing starts bring the previous tree back byte for byte (removed
// entries, replaced read-only files and the running launcher's own image
// included), record why, and the same update is not applied again, by a
// plain start or by an update request.
TEST_P(Probation, CrashAtBothStartsRevertsAndNeverAppliesItAgain) {
  const std::string expected = previous();
  installation install(GetParam());
  stage_marker(install);
  install.layout.script(crash_when_new);
  const std::string old_launcher = test_support::read_file(install / L"launcher.exe");

  // launcher.exe is the image that the update replaces, and that runs the
  // revert of itself.
  test_support::process_result first = install.run(L"launcher.exe");
  EXPECT_EQ(first.status, 0xC0000005u) << first.error;
  EXPECT_TRUE(has(outcome(install), "result=on-probation\n")) << outcome(install);
  EXPECT_TRUE(has(outcome(install), "starts=1\nstatuses=0xC0000005\n")) << outcome(install);
  EXPECT_TRUE(test_support::file_exists(install / L"update.probation"));

  test_support::process_result second = install.run(L"launcher.exe");
  EXPECT_EQ(second.status, 0u) << second.error;
  EXPECT_EQ(install.layout.runs(), 3u);
  // The image that ran the revert stays in the backup while it runs.
  EXPECT_EQ(install.seen_without_backup(), expected);
  EXPECT_EQ(test_support::read_file(install / L"launcher.exe"), old_launcher);
  EXPECT_TRUE(has(second.error, "launcher: update reverted after 2 failed starts (statuses 0xC0000005,0xC0000005)"))
      << second.error;
  const std::string record = outcome(install);
  EXPECT_TRUE(has(record, "result=reverted\nupdate=test-app 2.0 7\n")) << record;
  EXPECT_TRUE(has(record, "starts=2\nstatuses=0xC0000005,0xC0000005\nreverted=test-app 2.0 7\n")) << record;
  // Only the image that ran the revert may stay behind, until the next start.
  EXPECT_EQ(install.run(L"start.exe").status, 0u);
  EXPECT_TRUE(install.leftovers().empty()) << testing::PrintToString(install.leftovers());

  // The same update staged again: a plain start leaves it staged and says
  // so; an update request ends as if nothing were staged.
  installation again(GetParam());
  ASSERT_TRUE(::MoveFileW((again / L"update").c_str(), (install / L"update").c_str())) << ::GetLastError();
  stage_marker(install);
  test_support::process_result plain = install.run(L"start.exe");
  EXPECT_EQ(plain.status, 0u) << plain.error;
  EXPECT_TRUE(has(plain.error, "update not applied")) << plain.error;
  install.layout.script(install.layout.runs() + 1, "exit 69\n");
  test_support::process_result request = install.run(L"start.exe");
  EXPECT_EQ(request.status, 0u) << request.error;
  EXPECT_TRUE(has(request.error, "update not applied")) << request.error;
  EXPECT_FALSE(test_support::file_exists(install / L"new.txt"));
  EXPECT_TRUE(test_support::file_exists(install / L"update\\new.txt"));
  EXPECT_TRUE(has(outcome(install), "reverted=test-app 2.0 7\n")) << outcome(install);
}

// A revert interrupted at any file step (and the count before it) is
// finished by the next start, which then starts only the previous version.
TEST_P(Probation, EveryKillOfTheRevertEndsWithThePreviousTree) {
  const std::string expected = previous();
  unsigned k = 1;
  for (;; ++k) {
    ASSERT_LT(k, 400u);
    installation install(GetParam());
    stage_marker(install);
    install.layout.script(crash_when_new);
    ASSERT_EQ(install.run(L"start.exe").status, 0xC0000005u);
    test_support::process_result killed = install.run(L"launcher.exe", k);
    if (killed.status != kill_point_status) {
      EXPECT_EQ(killed.status, 0u) << killed.error;
      EXPECT_EQ(install.seen_without_backup(), expected);
      EXPECT_EQ(install.run(L"start.exe").status, 0u);
      EXPECT_TRUE(install.leftovers().empty()) << testing::PrintToString(install.leftovers());
      break;
    }
    EXPECT_FALSE(test_support::file_exists(install / L"runtime\\bin\\seen.txt")) << "k=" << k;
    test_support::process_result start = install.run(L"start.exe");
    ASSERT_EQ(start.status, 0u) << "k=" << k << ": " << start.error;
    EXPECT_EQ(install.seen_without_backup(), expected) << "k=" << k;
    EXPECT_TRUE(has(outcome(install), "result=reverted\n")) << "k=" << k << ": " << outcome(install);
    EXPECT_TRUE(install.leftovers().empty()) << "k=" << k << ": " << testing::PrintToString(install.leftovers());
  }
  std::cout << GetParam().name << ": " << k - 1 << " file steps interrupted\n";
  EXPECT_GT(k, 5u);
}

// Each start that finishes a revert is killed too, several times over.
TEST_P(Probation, KillsDuringTheRevertsRecoveryEndWithThePreviousTree) {
  const std::string expected = previous();
  for (unsigned k = 2;; k += 3) {
    ASSERT_LT(k, 400u);
    installation install(GetParam());
    stage_marker(install);
    install.layout.script(crash_when_new);
    ASSERT_EQ(install.run(L"start.exe").status, 0xC0000005u);
    if (install.run(L"launcher.exe", k).status != kill_point_status) break;
    bool finished = false;
    for (unsigned j : {1u, 2u, 4u, 7u}) {
      test_support::process_result recovery = install.run(L"kill.exe", j);
      if (recovery.status != kill_point_status) {
        EXPECT_EQ(recovery.status, 0u) << "k=" << k << " j=" << j << ": " << recovery.error;
        finished = true;
        break;
      }
      EXPECT_FALSE(test_support::file_exists(install / L"runtime\\bin\\seen.txt")) << "k=" << k << " j=" << j;
    }
    if (!finished) {
      test_support::process_result start = install.run(L"start.exe");
      ASSERT_EQ(start.status, 0u) << "k=" << k << ": " << start.error;
    }
    EXPECT_EQ(install.seen_without_backup(), expected) << "k=" << k;
    EXPECT_EQ(install.run(L"start.exe").status, 0u);
    EXPECT_TRUE(install.leftovers().empty()) << "k=" << k << ": " << testing::PrintToString(install.leftovers());
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Probation, testing::ValuesIn(transactional::fixtures()),
                         [](const testing::TestParamInfo<update_fixture>& info) { return info.param.name; });

struct confirming_run {
  const char* name;
  const char* script;     // the first run of the new version
  std::uint32_t status;   // the launcher's status after it
};

// Each way the new version confirms itself keeps it: a later crash counts
// nothing, the backup is gone and the record says applied.
TEST(ProbationConfirmed, KeepsTheNewVersion) {
  const confirming_run runs[] = {
      {"mark, then a crash", "confirm\nexit 3\n", 3},
      {"status 0", "exit 0\n", 0},
      {"update request with nothing staged", "exit 69\n", 0},
  };
  for (const confirming_run& run : runs) {
    installation install(transactional::fixtures()[0]);
    install.layout.script(1, run.script);
    install.layout.script("exit 3\n");
    EXPECT_EQ(install.run(L"start.exe").status, run.status) << run.name;
    EXPECT_TRUE(has(outcome(install), "result=applied\n")) << run.name << ": " << outcome(install);
    EXPECT_TRUE(install.leftovers().empty()) << run.name << ": " << testing::PrintToString(install.leftovers());
    for (int crash = 0; crash < 2; ++crash) EXPECT_EQ(install.run(L"start.exe").status, 3u) << run.name;
    EXPECT_EQ(test_support::read_file(install / L"app.jar"), "new app") << run.name;
    EXPECT_TRUE(has(outcome(install), "result=applied\n")) << run.name << ": " << outcome(install);
  }
}

// A second update staged while one is on probation is applied by the
// update request, which confirms the first; a plain start leaves it staged
// until the version on probation has been confirmed.
TEST(ProbationConfirmed, ASecondUpdateWaitsForTheFirstToBeConfirmed) {
  installation install(transactional::fixtures()[0]);
  install.layout.script(1, "stage second.txt two\nexit 3\n");
  install.layout.script("exit 0\n");
  EXPECT_EQ(install.run(L"start.exe").status, 3u);
  EXPECT_TRUE(has(outcome(install), "result=on-probation\nupdate=test-app 2.0 7\n")) << outcome(install);
  test_support::write_file(install / L"update\\.sealed", "test-app 3.0 8\n");
  // The plain start leaves the sealed update staged: the first is still on
  // probation. Its run asks for the update, which confirms the first.
  install.layout.script(2, "snapshot runtime\\bin\\seen.txt\nexit 69\n");
  EXPECT_EQ(install.run(L"start.exe").status, 0u);
  EXPECT_EQ(install.layout.runs(), 3u);
  EXPECT_FALSE(has("\n" + install.seen(), "\nsecond.txt|")) << install.seen();
  EXPECT_EQ(test_support::read_file(install / L"second.txt"), "two");
  EXPECT_TRUE(has(outcome(install), "result=applied\nupdate=test-app 3.0 8\n")) << outcome(install);
}

// What the new version wrote where the previous one needs the place (into
// a directory the update created, and at a path the update removed) does
// not stop the revert: it goes with the backup, and the previous tree comes
// back byte for byte.
TEST(ProbationReverted, WhatTheNewVersionLeftInTheWayGoesWithTheBackup) {
  const update_fixture& fixture = transactional::fixtures()[0];  // creates plugins\new\deep, removes plugins\old
  const std::string expected = previous_of(fixture);
  installation install(fixture);
  const char* new_version = "write plugins\\new\\deep\\cache.txt x\nwrite plugins\\old\\settings.txt y\nexit 3\n";
  install.layout.script(1, new_version);
  install.layout.script(2, new_version);
  install.layout.script("snapshot runtime\\bin\\seen.txt\n");
  EXPECT_EQ(install.run(L"start.exe").status, 3u);
  test_support::process_result reverting = install.run(L"start.exe");
  EXPECT_EQ(reverting.status, 0u) << reverting.error;
  EXPECT_EQ(install.seen_without_backup(), expected);
  EXPECT_TRUE(install.leftovers().empty()) << testing::PrintToString(install.leftovers());
}

// A second instance started while an update is on probation runs the new
// version too; the revert that the other's failed start calls for waits
// until it has ended (its open files would break), then brings the
// previous version back, and the waiting instance's own crash, after the
// revert, counts nothing.
TEST(ProbationInstances, TheRevertWaitsForTheOtherInstance) {
  const update_fixture& fixture = transactional::fixtures()[0];
  const std::string expected = previous_of(fixture);
  installation install(fixture);
  stage_marker(install);
  install.layout.script(crash_when_new);
  install.layout.script(2, "sleep 3000\nexit 0xC0000005\n");
  ASSERT_EQ(install.run(L"start.exe").status, 0xC0000005u);

  test_support::launcher_process other(install.layout);
  for (int waited = 0; install.layout.runs() < 2; waited += 10) {
    ASSERT_LT(waited, 30000) << "the second instance did not start";
    ::Sleep(10);
  }
  const ULONGLONG started = ::GetTickCount64();
  test_support::process_result reverting = install.run(L"start.exe");
  const ULONGLONG took = ::GetTickCount64() - started;
  EXPECT_EQ(reverting.status, 0u) << reverting.error;
  EXPECT_GE(took, 2000u) << "reverted while the other instance ran";
  EXPECT_FALSE(has(reverting.error, "deferred")) << reverting.error;
  EXPECT_EQ(other.wait(), 0xC0000005u) << other.error;
  EXPECT_EQ(install.layout.runs(), 4u);
  EXPECT_EQ(install.seen_without_backup(), expected);
  EXPECT_TRUE(has(outcome(install), "result=reverted\nupdate=test-app 2.0 7\n")) << outcome(install);
  EXPECT_TRUE(has(outcome(install), "statuses=0xC0000005,0xC0000005\n")) << outcome(install);
  EXPECT_TRUE(install.leftovers().empty()) << testing::PrintToString(install.leftovers());
}

// A launcher built with probation-seconds=2 and probation-starts=3: a run
// that lasts 2 s confirms the new version even though it ends with an
// error; quicker failures revert it only at the third.
TEST(ProbationOptions, TheRunsLengthConfirmsAndTheStartsCountReverts) {
  installation kept(transactional::fixtures()[0]), reverted(transactional::fixtures()[0]);
  for (const installation* install : {&kept, &reverted})
    ASSERT_TRUE(::CopyFileW((test_support::bin_directory() + L"\\launcher-probation-short.exe").c_str(),
                            (*install / L"short.exe").c_str(), FALSE));
  kept.layout.script("exit 3\n");
  kept.layout.script(3, "sleep 2500\nexit 3\n");
  for (unsigned run = 1; run <= 3; ++run) EXPECT_EQ(kept.run(L"short.exe").status, 3u) << run;
  EXPECT_TRUE(has(outcome(kept), "result=applied\n")) << outcome(kept);
  EXPECT_TRUE(kept.leftovers().empty()) << testing::PrintToString(kept.leftovers());
  EXPECT_EQ(test_support::read_file(kept / L"app.jar"), "new app");

  stage_marker(reverted);
  reverted.layout.script(crash_when_new);
  for (unsigned run = 1; run <= 2; ++run) EXPECT_EQ(reverted.run(L"short.exe").status, 0xC0000005u) << run;
  EXPECT_TRUE(has(outcome(reverted), "result=on-probation\n")) << outcome(reverted);
  EXPECT_EQ(reverted.run(L"short.exe").status, 0u);
  EXPECT_EQ(reverted.layout.runs(), 4u);
  EXPECT_TRUE(has(outcome(reverted), "result=reverted\n")) << outcome(reverted);
  EXPECT_NE(test_support::read_file(reverted / L"app.jar"), "new app");
}

}  // namespace
