#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/launch_error.h"
#include "installation.h"
#include "update_transaction/removal_links.h"
#include "test_support.h"

// Whether a listed removal passes through a link, decided below a real
// scratch installation. Nothing here deletes anything, but the link cases
// need links that the platform keeps as links, so they skip without them.

namespace {

using staged_update_test::make_junction;
using staged_update_test::make_symbolic_link;
using test_support::scratch_directory;
using test_support::write_file;

// Plain directories, files and absent names pass, whatever the depth; a
// file or an absent name on the way ends the look without a refusal.
TEST(FindRemovalThroughLink, PassesPlainAndAbsentPaths) {
  scratch_directory base;
  write_file(base / L"lib\\old.jar", "old");
  write_file(base / L"lib\\deep\\er\\x.txt", "x");
  write_file(base / L"app.jar", "app");
  const std::vector<std::wstring> paths = {L"lib\\old.jar", L"LIB\\DEEP\\er\\x.txt", L"app.jar", L"app.jar\\below",
                                           L"missing\\x\\y", L"lib\\missing\\z", L"lib"};
  removal_through_link result = find_removal_through_link(base.path, paths);
  EXPECT_FALSE(result.found) << result.index;
}

// A junction or a directory symbolic link on the way refuses the path that
// passes through it, found by the name as listed (any letter case), and the
// first such path is the one named; as the last component a link is fine,
// since it is removed as itself.
TEST(FindRemovalThroughLink, RefusesAPathThroughALinkButNotALinkItself) {
  if (!test_support::junctions_supported()) GTEST_SKIP() << test_support::junctions_unsupported_reason;
  scratch_directory base, outside;
  write_file(outside / L"precious.txt", "keep");
  write_file(base / L"lib\\x.jar", "x");
  make_junction(base / L"lib\\plugins", outside.path);

  EXPECT_FALSE(find_removal_through_link(base.path, {L"lib\\x.jar", L"lib\\plugins"}).found);
  removal_through_link result =
      find_removal_through_link(base.path, {L"lib\\x.jar", L"LIB\\Plugins\\precious.txt", L"lib\\plugins\\a"});
  EXPECT_TRUE(result.found);
  EXPECT_EQ(result.index, 1u);
  EXPECT_EQ(result.link, L"LIB\\Plugins");

  if (!test_support::links_supported()) GTEST_SKIP() << test_support::links_unsupported_reason;
  make_symbolic_link(base / L"linked", outside.path, true);
  result = find_removal_through_link(base.path, {L"linked\\precious.txt"});
  EXPECT_TRUE(result.found);
  EXPECT_EQ(result.link, L"linked");
}

// A base directory that cannot be opened is an error naming it, not a pass.
TEST(FindRemovalThroughLink, MissingBaseDirectoryIsAnError) {
  scratch_directory scratch;
  try {
    find_removal_through_link(scratch / L"gone", {L"a\\b"});
    FAIL() << "no error";
  } catch (const launch_error& error) {
    EXPECT_EQ(error.path, scratch / L"gone");
    EXPECT_TRUE(is_not_found_error(error.code)) << error.code;
  }
}

}  // namespace
