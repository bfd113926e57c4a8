#include <windows.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "common/code_page.h"
#include "common/launch_error.h"
#include "launch/narrow_path.h"
#include "test_support.h"

namespace {

using test_support::scratch_directory;
using test_support::write_file;

std::string show(const std::wstring& text) { return utf8_lossy(text); }

// The test's own strict encoding, so that expectations do not come from the
// code under test: exact, or nothing.
bool exact_narrow(const std::wstring& text, std::string& narrow) {
  if (text.empty()) {
    narrow.clear();
    return true;
  }
  const bool utf8 = ::GetACP() == CP_UTF8;
  BOOL used_default = FALSE;
  char buffer[32768];
  int length = ::WideCharToMultiByte(utf8 ? CP_UTF8 : CP_ACP, utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS,
                                     text.data(), static_cast<int>(text.size()), buffer, sizeof buffer, nullptr,
                                     utf8 ? nullptr : &used_default);
  if (length <= 0 || used_default) return false;
  narrow.assign(buffer, static_cast<std::size_t>(length));
  return true;
}

std::wstring decode_exactly(const std::string& narrow) {
  std::vector<wchar_t> buffer(narrow.size() + 1);
  int length = ::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, narrow.data(), static_cast<int>(narrow.size()),
                                     buffer.data(), static_cast<int>(buffer.size()));
  EXPECT_GT(length, 0) << "[" << narrow << "] does not decode in code page " << ::GetACP();
  return std::wstring(buffer.data(), length > 0 ? static_cast<std::size_t>(length) : 0);
}

std::wstring short_name(const std::wstring& path) {
  std::vector<wchar_t> buffer(32768);
  DWORD length = ::GetShortPathNameW(path.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
  DWORD code = ::GetLastError();
  EXPECT_GT(length, 0u) << "GetShortPathNameW " << show(path) << " error " << code;
  return std::wstring(buffer.data(), length);
}

std::wstring parent_of(const std::wstring& path) { return path.substr(0, path.find_last_of(L'\\')); }
std::wstring name_of(const std::wstring& path) { return path.substr(path.find_last_of(L'\\') + 1); }

// A layout path keeps its exact form where it has one; where it has none,
// the runtime is given a form that is exact in the ANSI code page and names
// the same file through short names, even when the file itself (the runtime
// or the archive) is missing and only its directories exist. Without a
// short name for the directory that needs one, the path is refused.
TEST(NarrowLayoutPath, ExactFormOrShortNamesThatNameTheSameFile) {
  scratch_directory scratch;
  const std::wstring installs[] = {L"App", L"\u00C4pp", L"\u0141\u00F3d\u017A", L"\u6F22\u5B57",
                                   L"\u0141\u00F3d\u017A\\\u6F22\u5B57 x"};
  for (const std::wstring& install : installs) {
    write_file(scratch / install + L"\\runtime\\bin\\java.exe", "");
    const std::wstring base = test_support::final_name(scratch / install);
    for (const wchar_t* relative : {L"runtime\\bin\\java.exe", L"app.jar", L"gone\\app.jar"}) {
      const std::wstring path = base + L"\\" + relative;
      std::string expected;
      const bool exact = exact_narrow(path, expected);
      std::string narrow;
      try {
        narrow = narrow_layout_path(path, "encode");
      } catch (const launch_error& error) {
        EXPECT_EQ(error.code, static_cast<std::uint32_t>(ERROR_NO_UNICODE_TRANSLATION)) << show(path);
        EXPECT_EQ(error.path, path);
        std::string unused;
        EXPECT_FALSE(exact_narrow(short_name(base), unused))
            << show(path) << " was refused, yet its directory has the exact short form " << show(short_name(base));
        continue;
      }
      if (exact) {
        EXPECT_EQ(narrow, expected) << show(path) << ": a path with an exact form is given as it is";
        continue;
      }
      const std::wstring given = decode_exactly(narrow);
      EXPECT_NE(given, path);
      // The short form names the same file or, for a missing one, the same
      // name in the same directory.
      if (test_support::file_exists(path)) {
        EXPECT_EQ(test_support::final_name(given), test_support::final_name(path)) << narrow;
      } else {
        EXPECT_EQ(name_of(given), name_of(path)) << narrow;
        std::wstring existing = parent_of(path), existing_given = parent_of(given);
        if (!test_support::directory_exists(existing)) {
          existing = parent_of(existing);
          existing_given = parent_of(existing_given);
        }
        EXPECT_EQ(test_support::final_name(existing_given), test_support::final_name(existing)) << narrow;
      }
    }
  }
}

// A missing directory whose name has no exact form cannot be shortened
// (only existing names have short names): the path is refused, named in
// the error, rather than given to the runtime in a best-fit form.
TEST(NarrowLayoutPath, MissingDirectoryOutsideTheCodePageIsRefused) {
  scratch_directory scratch;
  const std::wstring path = scratch / L"\u0141\u00F3d\u017A\\\u6F22\u5B57\\app.jar";
  std::string unused;
  if (exact_narrow(path, unused)) GTEST_SKIP() << "code page " << ::GetACP() << " has an exact form of " << show(path);
  try {
    narrow_layout_path(path, "encode archive path");
    FAIL() << "a path without an exact form was accepted";
  } catch (const launch_error& error) {
    EXPECT_EQ(error.step, "encode archive path");
    EXPECT_EQ(error.path, path);
    EXPECT_EQ(error.code, static_cast<std::uint32_t>(ERROR_NO_UNICODE_TRANSLATION));
  }
}

// A stand-in volume for narrow_layout_path_with: these paths exist, with
// these short forms; everything else is missing, and one path is denied.
const std::map<std::wstring, std::wstring> fake_volume = {
    {L"C:\\", L"C:\\"},
    {L"C:\\Users", L"C:\\Users"},
    {L"C:\\Users\\\u0141ukasz", L"C:\\Users\\UKASZ~1"},
    {L"C:\\Users\\\u0141ukasz\\App", L"C:\\Users\\UKASZ~1\\App"},
    {L"C:\\Users\\\u0141ukasz\\App\\app.jar", L"C:\\Users\\UKASZ~1\\App\\app.jar"},
    // 8.3 names disabled: the query gives the long name back.
    {L"D:\\", L"D:\\"},
    {L"D:\\\u6F22\u5B57", L"D:\\\u6F22\u5B57"},
    // A short name that is itself outside the code page.
    {L"E:\\", L"E:\\"},
    {L"E:\\\u0141", L"E:\\\u0141"},
};

std::uint32_t fake_short_name(const std::wstring& path, std::wstring& short_form) {
  if (path == L"C:\\Users\\\u0141ukasz\\Denied") return ERROR_ACCESS_DENIED;
  auto found = fake_volume.find(path);
  if (found == fake_volume.end()) return ERROR_FILE_NOT_FOUND;
  short_form = found->second;
  return 0;
}

std::uint32_t no_query_expected(const std::wstring& path, std::wstring&) {
  ADD_FAILURE() << "the short name of " << show(path) << " was asked for";
  return ERROR_ACCESS_DENIED;
}

// The short form replaces the deepest existing part only; the missing rest
// is appended as it is, and must then be exact itself. A query that fails
// for another reason than absence is an error of its own.
TEST(NarrowLayoutPathWith, ShortensTheDeepestExistingPart) {
  struct {
    const wchar_t* path;
    const char* narrow;   // nullptr: refused
    std::uint32_t code;   // the error when refused
  } const cases[] = {
      {L"C:\\Users\\\u0141ukasz\\App\\app.jar", "C:\\Users\\UKASZ~1\\App\\app.jar", 0},
      {L"C:\\Users\\\u0141ukasz\\App\\runtime\\bin\\java.exe", "C:\\Users\\UKASZ~1\\App\\runtime\\bin\\java.exe", 0},
      {L"C:\\Users\\\u0141ukasz\\gone\\app.jar", "C:\\Users\\UKASZ~1\\gone\\app.jar", 0},
      {L"C:\\Users\\\u0141ukasz\\\u6F22\u5B57\\app.jar", nullptr, ERROR_NO_UNICODE_TRANSLATION},
      {L"C:\\Users\\\u0141ukasz\\Denied\\app.jar", nullptr, ERROR_ACCESS_DENIED},
      {L"D:\\\u6F22\u5B57\\app.jar", nullptr, ERROR_NO_UNICODE_TRANSLATION},
      {L"E:\\\u0141\\app.jar", nullptr, ERROR_NO_UNICODE_TRANSLATION},
      {L"F:\\\u0141\\app.jar", nullptr, ERROR_NO_UNICODE_TRANSLATION},
      {L"\u0141\\app.jar", nullptr, ERROR_NO_UNICODE_TRANSLATION},
  };
  if (::GetACP() != 1252) GTEST_SKIP() << "the table's names are chosen for code page 1252, not " << ::GetACP();
  for (const auto& c : cases) {
    try {
      std::string narrow = narrow_layout_path_with(c.path, "encode", fake_short_name);
      EXPECT_NE(c.narrow, nullptr) << show(c.path) << " gave " << narrow;
      if (c.narrow != nullptr) {
        EXPECT_EQ(narrow, c.narrow) << show(c.path);
      }
    } catch (const launch_error& error) {
      EXPECT_EQ(c.narrow, nullptr) << show(c.path) << " refused with " << error.code;
      EXPECT_EQ(error.code, c.code) << show(c.path);
      EXPECT_EQ(error.path, c.path);
    }
  }
  // A path with an exact form is never shortened.
  EXPECT_EQ(narrow_layout_path_with(L"C:\\\u00C4pp\\app.jar", "encode", no_query_expected), "C:\\\xC4pp\\app.jar");
}

}  // namespace
