#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/path_text.h"

namespace {

std::string show(const std::wstring& text) { return std::string(text.begin(), text.end()); }

struct join_case {
  const wchar_t* directory;
  const wchar_t* name;
  const wchar_t* joined;
};

// Joining adds one backslash only where the directory does not already end
// with a separator, and an empty directory leaves the name relative.
TEST(PathJoin, AddsOneBackslashOnlyWhereNeeded) {
  const join_case cases[] = {
      {L"", L"app.jar", L"app.jar"},
      {L"C:\\App", L"app.jar", L"C:\\App\\app.jar"},
      {L"C:\\App\\", L"app.jar", L"C:\\App\\app.jar"},
      {L"C:/App/", L"app.jar", L"C:/App/app.jar"},
      {L"D:\\", L"app.jar", L"D:\\app.jar"},
      {L"runtime", L"bin", L"runtime\\bin"},
      {L"\\\\srv\\share", L"app.jar", L"\\\\srv\\share\\app.jar"},
  };
  for (const join_case& c : cases)
    EXPECT_EQ(path_join(c.directory, c.name), c.joined) << show(c.directory) << " + " << show(c.name);
}

struct length_case {
  const wchar_t* path;
  std::size_t length;
};

// The root is the drive or server name and the one separator after it.
TEST(RootLength, CoversDriveOrServerAndOneSeparator) {
  const length_case cases[] = {
      {L"C:\\x", 3},         {L"C:/x", 3},           {L"C:x", 2},    {L"C:", 2},
      {L"C:\\", 3},          {L"\\x", 1},            {L"/x", 1},     {L"x", 0},
      {L"", 0},              {L"\\\\srv\\share", 6}, {L"//srv/s", 6}, {L"\\\\srv", 5},
      {L"\\\\\\x", 1},  // three separators name no server
      {L"1:\\x", 0},    // not a drive letter
  };
  for (const length_case& c : cases) EXPECT_EQ(root_length(c.path), c.length) << show(c.path);
}

struct normal_case {
  const wchar_t* path;
  const wchar_t* normal;
};

// The lexical normal form folds separators, drops "." and resolved "..",
// never climbs above a root, and keeps what it cannot resolve.
TEST(NormalizeLexically, FoldsSeparatorsAndDotElements) {
  const normal_case cases[] = {
      {L"C:/App/bin", L"C:\\App\\bin"},
      {L"C:\\App\\\\bin//\\x", L"C:\\App\\bin\\x"},
      {L"C:\\\\\\App", L"C:\\App"},
      {L"\\\\srv\\share\\x", L"\\\\srv\\share\\x"},
      {L"//srv//share/x", L"\\\\srv\\share\\x"},
      {L"C:\\App\\.\\bin\\.", L"C:\\App\\bin"},
      {L".\\launcher.exe", L"launcher.exe"},
      {L"C:\\App\\..\\bin", L"C:\\bin"},
      {L"C:\\App\\x\\..\\..\\bin", L"C:\\bin"},
      {L"C:\\..\\App", L"C:\\App"},
      {L"C:\\..\\..\\App", L"C:\\App"},
      {L"\\..\\x", L"\\x"},
      {L"..\\x", L"..\\x"},
      {L"..\\..\\x", L"..\\..\\x"},
      {L"a\\..\\..\\x", L"..\\x"},
      {L"C:x\\..\\y", L"C:y"},
      {L"C:\\App\\", L"C:\\App\\"},
      {L"a/./b/", L"a\\b\\"},
      {L"C:\\App\\bin\\..\\", L"C:\\App\\"},
      {L"C:\\", L"C:\\"},
      {L"C:/", L"C:\\"},
      {L"C:\\\\", L"C:\\"},
      {L"launcher", L"launcher"},
      {L"", L""},
  };
  for (const normal_case& c : cases) {
    std::wstring normal = normalize_lexically(c.path);
    EXPECT_EQ(normal, c.normal) << show(c.path);
    EXPECT_EQ(normalize_lexically(normal), normal) << "not idempotent for " << show(c.path);
  }
}

struct elements_case {
  const wchar_t* path;
  std::vector<std::wstring> elements;
};

// The elements are what follows the root, a trailing separator giving a
// last empty one.
TEST(PathElements, ListsWhatFollowsTheRoot) {
  const elements_case cases[] = {
      {L"C:\\App\\bin", {L"App", L"bin"}},
      {L"C:\\App\\", {L"App", L""}},
      {L"C:\\", {}},
      {L"", {}},
      {L"launcher.exe", {L"launcher.exe"}},
      {L"..\\x", {L"..", L"x"}},
      {L"C:x", {L"x"}},
      {L"\\\\srv\\share\\x", {L"share", L"x"}},
  };
  for (const elements_case& c : cases) EXPECT_EQ(path_elements(c.path), c.elements) << show(c.path);
}

struct parent_case {
  const wchar_t* path;
  const wchar_t* parent;
};

// Removing the last element takes its separators with it but never the root.
TEST(RemoveLastElement, KeepsTheRoot) {
  const parent_case cases[] = {
      {L"C:\\App\\launcher.exe", L"C:\\App"},
      {L"C:\\App\\\\launcher.exe", L"C:\\App"},
      {L"D:\\launcher.exe", L"D:\\"},
      {L"D:\\", L"D:\\"},
      {L"C:launcher.exe", L"C:"},
      {L"launcher.exe", L""},
      {L"launcher", L""},
      {L"app\\launcher.exe", L"app"},
      {L"\\\\srv\\share\\App\\launcher.exe", L"\\\\srv\\share\\App"},
      {L"\\\\srv\\share\\launcher.exe", L"\\\\srv\\share"},
      {L"", L""},
  };
  for (const parent_case& c : cases) EXPECT_EQ(remove_last_element(c.path), c.parent) << show(c.path);
}

// Only the long-path prefix before a drive, or before UNC, is removed.
TEST(StripLongPathPrefix, RewritesOnlyDriveAndUncForms) {
  const normal_case cases[] = {
      {L"\\\\?\\C:\\App\\launcher.exe", L"C:\\App\\launcher.exe"},
      {L"\\\\?\\D:\\", L"D:\\"},
      {L"\\\\?\\UNC\\srv\\share\\x", L"\\\\srv\\share\\x"},
      {L"\\\\?\\UNC\\srv\\share", L"\\\\srv\\share"},
      {L"C:\\App", L"C:\\App"},
      {L"\\\\srv\\share", L"\\\\srv\\share"},
      {L"\\\\?\\Volume{0b1c}\\x", L"\\\\?\\Volume{0b1c}\\x"},
      {L"\\\\.\\C:\\x", L"\\\\.\\C:\\x"},
      {L"\\\\?\\", L"\\\\?\\"},
      {L"", L""},
  };
  for (const normal_case& c : cases) EXPECT_EQ(strip_long_path_prefix(c.path), c.normal) << show(c.path);
}

}  // namespace
