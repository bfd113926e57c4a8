#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/launch_error.h"
#include "common/unique_handle.h"
#include "installation.h"
#include "staged_update/apply_staged_update.h"
#include "file_handles/retry.h"
#include "test_support.h"

namespace {

using staged_update_test::installation;
using staged_update_test::snapshot;
using staged_update_test::tree;

// Five staged directories, each with one file. The one the listing yields
// third is made to fail, so that two files are moved before the failure and
// two are never reached, whatever order the file system lists in.
class MergeFailure : public testing::Test {
 protected:
  installation inst;
  std::vector<std::wstring> order;
  std::wstring failing;

  void SetUp() override {
    inst.install(L"app.jar", "old app");
    inst.install(L"flags.txt", "-Xmx256m");
    for (const wchar_t* name : {L"alpha", L"bravo", L"charlie", L"delta", L"echo"})
      inst.stage(std::wstring(name) + L"\\file.txt", "new " + test_support::narrow(name));
    order = staged_update_test::listing_order(inst.staging);
    ASSERT_EQ(order.size(), 5u);
    failing = order[2];
  }

  std::wstring staged_file() const { return inst.staging + L"\\" + failing + L"\\file.txt"; }
  std::wstring destination() const { return inst.at(failing + L"\\file.txt"); }

  // Runs the merge, which must throw, and checks that it stopped at once:
  // the files listed before the failing one are in place with their
  // directories, every other staged file is still staged with its content,
  // the staging directory was not removed and nothing else changed.
  launch_error merge_expecting_failure() {
    const tree before = snapshot(inst.base);
    tree expected = before;
    for (auto name = order.begin(); *name != failing; ++name) {
      expected.erase(L"update\\" + *name + L"\\file.txt");
      expected[*name] = staged_update_test::directory_mark;
      expected[*name + L"\\file.txt"] = "new " + test_support::narrow(*name);
    }
    launch_error caught("none", L"", L"", 0);
    bool thrown = false;
    try {
      apply_staged_update(inst.base);
    } catch (const launch_error& error) {
      caught = error;
      thrown = true;
    }
    EXPECT_TRUE(thrown) << "the merge did not fail";
    EXPECT_EQ(snapshot(inst.base), expected);
    return caught;
  }

  void expect_move_error(const launch_error& error, std::uint32_t code) {
    EXPECT_EQ(error.step, "move");
    EXPECT_EQ(error.path, staged_file());
    EXPECT_EQ(error.other_path, destination());
    EXPECT_EQ(error.code, code);
  }
};

// A directory standing at a staged file's destination is not replaced: the
// move fails at once, without a retry, and the directory keeps its content.
TEST_F(MergeFailure, DestinationIsADirectory) {
  inst.install(failing + L"\\file.txt\\inside.txt", "inside");
  launch_error error = merge_expecting_failure();
  expect_move_error(error, ERROR_ACCESS_DENIED);
  EXPECT_EQ(error.waited_ms, 0u) << "a directory at the destination is no momentary refusal";
}

// A staged file below a directory whose name the installation gives to a
// file cannot get its parent: creating directories fails at once and names
// the component that is in the way.
TEST_F(MergeFailure, ParentNameIsAnInstalledFile) {
  inst.install(failing, "a file, not a directory");
  launch_error error = merge_expecting_failure();
  EXPECT_EQ(error.step, "create directory");
  EXPECT_EQ(error.path, inst.at(failing));
  EXPECT_EQ(error.other_path, L"");
  EXPECT_NE(error.code, 0u);
  EXPECT_EQ(error.waited_ms, 0u);
}

// A destination held open without delete sharing cannot be replaced (Wine
// and Windows both refuse). The move is retried for the whole bound, then
// fails; the held file keeps its content. It is read-only as well, so the
// attribute is cleared for the retried moves and must be back afterwards.
TEST_F(MergeFailure, DestinationHeldThroughoutFailsAfterTheBound) {
  inst.install(failing + L"\\file.txt", "installed and in use");
  staged_update_test::add_attributes(destination(), FILE_ATTRIBUTE_READONLY);
  unique_handle held(::CreateFileW(destination().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(held.valid()) << ::GetLastError();
  launch_error error = merge_expecting_failure();
  expect_move_error(error, ERROR_ACCESS_DENIED);
  EXPECT_GE(error.waited_ms, transient_retry_bound_ms);
  EXPECT_LT(error.waited_ms, transient_retry_bound_ms + 2000);
  DWORD attributes = ::GetFileAttributesW(destination().c_str());
  EXPECT_NE(attributes & FILE_ATTRIBUTE_READONLY, 0u) << "the held file lost its read-only attribute";
}

// Whether MoveFileExW refuses to replace a read-only file, as Windows does.
bool read_only_destinations_refused() {
  test_support::scratch_directory scratch;
  test_support::write_file(scratch / L"source", "source");
  test_support::write_file(scratch / L"read-only", "read-only");
  ::SetFileAttributesW((scratch / L"read-only").c_str(), FILE_ATTRIBUTE_READONLY);
  return !::MoveFileExW((scratch / L"source").c_str(), (scratch / L"read-only").c_str(), MOVEFILE_REPLACE_EXISTING);
}

// Read-only installed files (a runtime image holds many) are replaced where
// the platform refuses to move over them: each moved file keeps the staged
// file's own attributes, read-only or not.
TEST(ReadOnlyDestination, IsReplacedAndTakesTheStagedAttributes) {
  if (!read_only_destinations_refused())
    GTEST_SKIP() << test_support::platform_lacks(
        "refusal of read-only destinations",
        "Wine 8 replaces a read-only file with MoveFileExW, so the clearing that Windows needs is never reached "
        "here");
  installation inst;
  inst.install(L"legal\\notice.txt", "old notice");
  inst.install(L"bin\\server\\classes.jsa", "old archive");
  staged_update_test::add_attributes(inst.at(L"legal\\notice.txt"), FILE_ATTRIBUTE_READONLY);
  staged_update_test::add_attributes(inst.at(L"bin\\server\\classes.jsa"), FILE_ATTRIBUTE_READONLY);
  inst.stage(L"legal\\notice.txt", "new notice");
  inst.stage(L"bin\\server\\classes.jsa", "new archive");
  staged_update_test::add_attributes(inst.staging + L"\\bin\\server\\classes.jsa", FILE_ATTRIBUTE_READONLY);

  EXPECT_EQ(apply_staged_update(inst.base), update_outcome::applied);
  EXPECT_EQ(test_support::read_file(inst.at(L"legal\\notice.txt")), "new notice");
  EXPECT_EQ(test_support::read_file(inst.at(L"bin\\server\\classes.jsa")), "new archive");
  EXPECT_EQ(::GetFileAttributesW(inst.at(L"legal\\notice.txt").c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
  EXPECT_NE(::GetFileAttributesW(inst.at(L"bin\\server\\classes.jsa").c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
  EXPECT_FALSE(test_support::directory_exists(inst.staging));
}

// A leftover held throughout fails the removal after the retry bound, with
// every staged file in place; the leftover stays with its content.
TEST(MergeRemovalFailure, HeldLeftoverFailsRemovalAfterEveryFileMoved) {
  installation inst;
  inst.install(L"app.jar", "old app");
  inst.stage(L"app.jar", "new app");
  inst.stage(L"lib\\new.jar", "new jar");
  // A top-level "update" is never merged, so its file is still there at removal.
  inst.stage(L"update\\held.dat", "held");
  const std::wstring held_path = inst.staging + L"\\update\\held.dat";
  unique_handle held(::CreateFileW(held_path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(held.valid()) << ::GetLastError();

  try {
    apply_staged_update(inst.base);
    ADD_FAILURE() << "the removal did not fail";
  } catch (const launch_error& error) {
    EXPECT_NE(error.step, "move") << "the held leftover was merged instead of left for removal";
    EXPECT_EQ(error.path, held_path);
    EXPECT_EQ(error.code, static_cast<std::uint32_t>(ERROR_SHARING_VIOLATION)) << error.step;
    EXPECT_GE(error.waited_ms, transient_retry_bound_ms);
  }
  EXPECT_TRUE(test_support::directory_exists(inst.staging));
  EXPECT_EQ(test_support::read_file(inst.at(L"app.jar")), "new app");
  EXPECT_EQ(test_support::read_file(inst.at(L"lib\\new.jar")), "new jar");
  EXPECT_EQ(test_support::read_file(held_path), "held");
}

}  // namespace
