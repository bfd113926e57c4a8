#include <windows.h>

#include <gtest/gtest.h>

#include "staged_update/directory_listing.h"

namespace {

// What the merge and the removal make of an entry from its attributes and
// reparse tag: every name-surrogate reparse point is a link, never entered;
// other reparse points are what they are (a directory is entered); the tag
// counts only with the reparse-point attribute.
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
      {"plain directory", directory, 0, false, true},
      {"plain file", FILE_ATTRIBUTE_NORMAL, 0, false, false},
  };
  for (const kind_case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(is_link(c.attributes, c.tag), c.link);
    EXPECT_EQ(is_directory_to_enter(c.attributes, c.tag), c.entered);
    WIN32_FIND_DATAW listed{};
    listed.dwFileAttributes = c.attributes;
    listed.dwReserved0 = c.tag;
    EXPECT_EQ(is_directory_to_enter(listed), c.entered) << "the listing's form decides alike";
  }
}

}  // namespace
