// The backup of a committed update is deleted while the application starts
// again; a launcher killed during that deletion leaves part of the backup,
// which the next start reads as what it is (a committed update's leftover):
// it deletes it, starts the new installation and records nothing new.
#include <gtest/gtest.h>

#include "transactional_fixture.h"

namespace {

using transactional::installation;

TEST(LateBackupDeletion, APartlyDeletedBackupIsALeftoverOfACommittedUpdate) {
  installation install(transactional::fixtures()[0]);
  test_support::process_result first = install.run(L"start.exe");
  ASSERT_EQ(first.status, 0u) << first.error;
  const std::string applied = install.seen_without_backup();
  const std::string outcome = test_support::read_file(install / L"update.outcome");
  ASSERT_NE(outcome.find("result=applied\n"), std::string::npos) << outcome;
  EXPECT_TRUE(install.leftovers().empty()) << "the launcher ended before its deletion did";

  // What a kill part-way through the deletion leaves: some of the entries
  // that went aside, and the parked staging directory with its seal.
  test_support::write_file(install / L"update.backup\\1\\0\\3", "old b");
  test_support::write_file(install / L"update.backup\\1\\0\\5\\sub\\two.jar", "old two");
  test_support::write_file(install / L"update.backup\\1\\staging\\.sealed", "test-app 2.0 7\n");
  test_support::write_file(install / L"update.backup\\1\\staging\\plugins\\new\\deep\\.keep", "");

  test_support::process_result next = install.run(L"start.exe");
  EXPECT_EQ(next.status, 0u) << next.error;
  EXPECT_EQ(install.layout.runs(), 2u);
  EXPECT_EQ(install.seen_without_backup(), applied);
  EXPECT_TRUE(install.leftovers().empty()) << testing::PrintToString(install.leftovers());
  EXPECT_EQ(test_support::read_file(install / L"update.outcome"), outcome) << "the leftover was taken for an attempt";
}

}  // namespace
