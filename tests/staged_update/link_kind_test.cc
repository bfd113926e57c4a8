#include <windows.h>

#include <gtest/gtest.h>

#include "file_handles/entry_kind.h"

namespace {

// What the merge and the removal make of an entry from its attributes and
// reparse tag: every name-surrogate reparse point is a link, never entered,
// and so is one whose tag is the reserved 0; other reparse points are what
// they are (a directory is entered); the tag counts only with the
// reparse-point attribute.
TEST(LinkKind, EveryNameSurrogateIsALinkAndNothingElseIs) {
  constexpr DWORD reparse = FILE_ATTRIBUTE_REPARSE_POINT;
  constexpr DWORD directory = FILE_ATTRIBUTE_DIRECTORY;
  struct kind_case {
    const char* what;
    DWORD attributes;
    DWORD tag;
    bool link;
    bool entered;
  };
  const kind_case cases[] = {
      {"symbolic link to a directory", reparse | directory, 0xA000000C, true, false},
      {"symbolic link to a file", reparse | FILE_ATTRIBUTE_ARCHIVE, 0xA000000C, true, false},
      {"junction", reparse | directory, 0xA0000003, true, false},
      {"WSL symbolic link", reparse, 0xA000001D, true, false},
      {"WSL symbolic link marked as a directory", reparse | directory, 0xA000001D, true, false},
      {"cloud-file placeholder directory", reparse | directory, 0x9000001A, false, true},
      {"cloud-file placeholder file", reparse, 0x9000101A, false, false},
      {"deduplicated file", reparse | FILE_ATTRIBUTE_ARCHIVE, 0x80000013, false, false},
      {"directory with a stale surrogate tag but no reparse point", directory, 0xA000000C, false, true},
      {"reparse point directory with the reserved tag 0", reparse | directory, 0, true, false},
      {"reparse point file with the reserved tag 0", reparse, 0, true, false},
      {"plain directory", directory, 0, false, true},
      {"plain file", FILE_ATTRIBUTE_NORMAL, 0, false, false},
  };
  for (const kind_case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(is_link(c.attributes, c.tag), c.link);
    EXPECT_EQ(is_directory_to_enter(c.attributes, c.tag), c.entered);
    FILE_ATTRIBUTE_TAG_INFO opened{c.attributes, c.tag};
    EXPECT_EQ(opened_is_link(c.attributes, c.tag, opened), c.link) << "the handle's answer decides alike";
    EXPECT_EQ(opened_is_directory_to_enter(c.attributes, c.tag, opened), c.entered);
  }
}

// The handle decides what an entry is now, whatever it was listed as; a
// listed reparse point with tag 0 whose handle knows no better (tag 0 there
// too, as when the handle follows the link) stays a link.
TEST(LinkKind, TheHandleDecidesAndATagOfZeroStaysALink) {
  constexpr DWORD reparse = FILE_ATTRIBUTE_REPARSE_POINT;
  constexpr DWORD directory = FILE_ATTRIBUTE_DIRECTORY;
  struct opened_case {
    const char* what;
    DWORD listed_attributes;
    DWORD listed_tag;
    FILE_ATTRIBUTE_TAG_INFO opened;
    bool link;
    bool entered;
  };
  const opened_case cases[] = {
      {"directory swapped for a junction", directory, 0, {reparse | directory, 0xA0000003}, true, false},
      {"junction swapped for a directory", reparse | directory, 0xA0000003, {directory, 0}, false, true},
      {"tag 0 listed, the handle gives the real junction tag", reparse | directory, 0, {reparse | directory, 0xA0000003},
       true, false},
      {"tag 0 listed, the handle gives a placeholder's tag", reparse | directory, 0, {reparse | directory, 0x9000001A},
       false, true},
      {"tag 0 listed, the handle follows to a plain directory", reparse | directory, 0, {directory, 0}, true, false},
      {"tag 0 listed and from the handle", reparse | directory, 0, {reparse | directory, 0}, true, false},
      {"plain directory", directory, 0, {directory, 0}, false, true},
  };
  for (const opened_case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(opened_is_link(c.listed_attributes, c.listed_tag, c.opened), c.link);
    EXPECT_EQ(opened_is_directory_to_enter(c.listed_attributes, c.listed_tag, c.opened), c.entered);
  }
}

}  // namespace
