#include "staged_update/remove_tree.h"

#include <windows.h>

#include <gtest/gtest.h>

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

}  // namespace
