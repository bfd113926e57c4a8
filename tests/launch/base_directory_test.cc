#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/code_page.h"
#include "launch/base_directory.h"
#include "test_support.h"

namespace {

using test_support::scratch_directory;
using test_support::write_file;

std::string show(const std::wstring& text) { return utf8_lossy(text); }

bool same_ignoring_case(const std::wstring& a, const std::wstring& b) {
  return ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()),
                                TRUE) == CSTR_EQUAL;
}

bool ends_with(const std::wstring& text, const std::wstring& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Changes the process's current directory for one test and puts it back, so
// that later tests in the same process see the directory they started in.
struct current_directory_change {
  std::wstring saved;
  explicit current_directory_change(const std::wstring& directory) {
    std::vector<wchar_t> buffer(32768);
    saved.assign(buffer.data(), ::GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data()));
    EXPECT_TRUE(::SetCurrentDirectoryW(directory.c_str())) << ::GetLastError();
  }
  ~current_directory_change() { ::SetCurrentDirectoryW(saved.c_str()); }
};

// An existing launcher file gives its directory, absolute and in the letter
// case stored on disk, however the path was spelt.
TEST(ResolveBaseDirectory, ExistingFileGivesItsDirectoryInTheCaseOnDisk) {
  scratch_directory scratch;
  write_file(scratch / L"Dir\\Launcher.exe", "");
  const std::wstring expected = scratch / L"Dir";
  for (const std::wstring& spelling : {scratch / L"Dir\\Launcher.exe", scratch.path + L"\\dir\\LAUNCHER.EXE",
                                       scratch.path + L"/dir/./launcher.exe", scratch.path + L"\\DIR\\..\\Dir\\launcher.exe"}) {
    std::wstring base = resolve_base_directory(spelling);
    EXPECT_TRUE(same_ignoring_case(base, expected)) << show(spelling) << " gave " << show(base);
    EXPECT_TRUE(ends_with(base, L"\\Dir")) << show(spelling) << " gave " << show(base);
  }
}

// A path that does not exist resolves as far as its leading directories
// exist (taking their case on disk); ".." in the missing tail is folded
// lexically first.
TEST(ResolveBaseDirectory, MissingTailKeepsTheExistingDirectories) {
  scratch_directory scratch;
  write_file(scratch / L"App\\launcher.exe", "");
  struct {
    std::wstring invocation;
    std::wstring base;
  } const cases[] = {
      {scratch.path + L"\\app\\launcher", scratch / L"App"},
      {scratch.path + L"\\app\\gone\\..\\other\\launcher.exe", scratch / L"App\\other"},
      {scratch.path + L"\\app\\gone\\..\\..\\App\\launcher", scratch / L"App"},
      {scratch.path + L"\\app\\\\x\\\\launcher.exe", scratch / L"App\\x"},
  };
  for (const auto& c : cases) {
    std::wstring base = resolve_base_directory(c.invocation);
    EXPECT_TRUE(same_ignoring_case(base, c.base)) << show(c.invocation) << " gave " << show(base);
    EXPECT_TRUE(ends_with(base, c.base.substr(scratch.path.size()))) << show(c.invocation) << " gave " << show(base);
  }
}

// The launcher in a drive root has the root, with its backslash, as base.
TEST(ResolveBaseDirectory, DriveRootStaysTheRoot) {
  const std::wstring missing = L"no-such-launcher-" + std::to_wstring(::GetCurrentProcessId()) + L".exe";
  EXPECT_EQ(resolve_base_directory(L"C:\\" + missing), L"C:\\");
  EXPECT_EQ(resolve_base_directory(L"C:/" + missing), L"C:\\");
  EXPECT_EQ(resolve_base_directory(L"C:\\..\\" + missing), L"C:\\");
}

// Relative launcher paths resolve against the current directory where
// they name something, and stay relative where nothing of them exists.
TEST(ResolveBaseDirectory, RelativePathsFollowTheCurrentDirectory) {
  scratch_directory scratch;
  write_file(scratch / L"App\\launcher.exe", "");
  current_directory_change in_app(scratch / L"App");
  const std::wstring app = scratch / L"App";

  std::wstring base = resolve_base_directory(L"launcher.exe");
  EXPECT_TRUE(same_ignoring_case(base, app)) << show(base);
  base = resolve_base_directory(L"..\\app\\launcher.exe");
  EXPECT_TRUE(same_ignoring_case(base, app) && ends_with(base, L"\\App")) << show(base);
  // Only "launcher.exe" exists: the bare name "launcher" names nothing.
  EXPECT_EQ(resolve_base_directory(L"launcher"), L"");
  EXPECT_EQ(resolve_base_directory(L"sub\\launcher.exe"), L"sub");
  EXPECT_EQ(weakly_canonical(L"launcher"), L"launcher");
}

// An 8.3 short path gives the base directory with its long names, whether
// the whole path exists or only its directories do.
TEST(ResolveBaseDirectory, ShortNamesBecomeLongNames) {
  scratch_directory scratch;
  const std::wstring directory = scratch / L"Long Directory Name";
  write_file(directory + L"\\launcher.exe", "");
  std::vector<wchar_t> buffer(32768);
  DWORD length = ::GetShortPathNameW(directory.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
  ASSERT_GT(length, 0u) << ::GetLastError();
  const std::wstring short_directory(buffer.data(), length);
  if (short_directory.find(L"Long Directory Name") != std::wstring::npos)
    GTEST_SKIP() << test_support::platform_lacks("8.3 short names", "this volume gives no 8.3 name for ")
                 << show(directory);

  for (const std::wstring& invocation : {short_directory + L"\\launcher.exe", short_directory + L"\\launcher"}) {
    std::wstring base = resolve_base_directory(invocation);
    EXPECT_TRUE(same_ignoring_case(base, directory)) << show(invocation) << " gave " << show(base);
    EXPECT_TRUE(ends_with(base, L"\\Long Directory Name")) << show(invocation) << " gave " << show(base);
    EXPECT_EQ(base.find(L'~'), std::wstring::npos) << show(base);
  }
}

// The empty launcher path gives the empty base directory.
TEST(ResolveBaseDirectory, EmptyPathGivesEmptyBase) {
  EXPECT_EQ(resolve_base_directory(L""), L"");
  EXPECT_EQ(weakly_canonical(L""), L"");
}

// Names outside the ANSI code page resolve exactly: the launcher's path is
// wide, so "Łódź" is never confused with its best-fit form "Lódz", even
// when a directory of that name stands beside it.
TEST(ResolveBaseDirectory, NamesOutsideTheAnsiCodePageResolveExactly) {
  scratch_directory scratch;
  write_file(scratch / L"L\u00F3dz\\launcher.exe", "");
  for (const wchar_t* text : {L"\u0141\u00F3d\u017A", L"\u6F22\u5B57", L"\u0141\u00F3d\u017A\\\u6F22\u5B57"}) {
    const std::wstring name = text;
    write_file(scratch / name + L"\\launcher.exe", "");
    for (const std::wstring& invocation : {scratch / name + L"\\launcher.exe", scratch / name + L"\\launcher"}) {
      std::wstring base = resolve_base_directory(invocation);
      EXPECT_TRUE(same_ignoring_case(base, scratch / name)) << show(invocation) << " gave " << show(base);
      EXPECT_TRUE(ends_with(base, L"\\" + name)) << show(invocation) << " gave " << show(base);
    }
  }
}

// Once a path has opened, a final path query that fails only says that the
// file system cannot give the name, whatever code its driver chose (a
// volume without a DOS name gives 3, a user-mode file system 1005): the path
// keeps its lexical form. Only a lack of memory stays an unrecoverable
// error. Wine 8 gives every volume a DOS name and answers the query on
// every file system, so only the classification can be shown here.
TEST(ClassifyFinalPathFailure, EveryFailureButOutOfMemoryIsUnanswerable) {
  struct {
    DWORD code;
    final_path_failure expected;
  } const cases[] = {
      {ERROR_INVALID_FUNCTION, final_path_failure::unanswerable},
      {ERROR_NOT_SUPPORTED, final_path_failure::unanswerable},
      {ERROR_INVALID_PARAMETER, final_path_failure::unanswerable},
      {1005 /* ERROR_UNRECOGNIZED_VOLUME */, final_path_failure::unanswerable},
      {ERROR_ACCESS_DENIED, final_path_failure::unanswerable},
      {ERROR_PATH_NOT_FOUND, final_path_failure::unanswerable},
      {ERROR_FILE_NOT_FOUND, final_path_failure::unanswerable},
      {ERROR_GEN_FAILURE, final_path_failure::unanswerable},
      {ERROR_NOT_ENOUGH_MEMORY, final_path_failure::error},
      {ERROR_OUTOFMEMORY, final_path_failure::error},
  };
  for (const auto& c : cases)
    EXPECT_EQ(classify_final_path_failure(c.code), c.expected) << "error " << c.code;
}

}  // namespace
