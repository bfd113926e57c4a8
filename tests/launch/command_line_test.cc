#include <gtest/gtest.h>

#include <string>

#include "launch/command_line.h"
#include "tests/support/escaped_text.h"

namespace {

struct scan_case {
  const wchar_t* command_line;
  const wchar_t* invocation_path;
};

std::string show(const std::wstring& text) { return test_support::escaped(text); }

// The first argument is split the way the process start-up splits it: quotes
// toggle, blanks end the path only outside quotes, backslashes are literal,
// and nothing after the first argument is looked at.
TEST(ScanInvocationPath, SplitsTheFirstArgumentLikeTheProcessStartUp) {
  const scan_case cases[] = {
      {L"C:\\App\\launcher.exe", L"C:\\App\\launcher.exe"},
      {L"\"C:\\App\\launcher.exe\"", L"C:\\App\\launcher.exe"},
      {L"C:\\App\\launcher.exe -x y", L"C:\\App\\launcher.exe"},
      {L"\"C:\\App\\launcher.exe\" -x \"y z\"", L"C:\\App\\launcher.exe"},
      {L"C:\\App\\launcher.exe\t-x", L"C:\\App\\launcher.exe"},
      {L"\"C:\\Program Files\\App\\launcher.exe\" -x", L"C:\\Program Files\\App\\launcher.exe"},
      {L"\"C:\\Tab\tDir\\launcher.exe\"", L"C:\\Tab\tDir\\launcher.exe"},
      // Quotes may open and close anywhere inside the argument.
      {L"C:\\Program\" \"Files\\launcher.exe x", L"C:\\Program Files\\launcher.exe"},
      {L"a\"\"b c", L"ab"},
      {L"\"unterminated path with spaces", L"unterminated path with spaces"},
      {L"\"\"", L""},
      // A leading blank ends the (empty) path at once.
      {L" C:\\App\\launcher.exe", L""},
      {L"\tC:\\App\\launcher.exe", L""},
      // A backslash escapes nothing, not even a quote.
      {L"\"C:\\App\\\" x", L"C:\\App\\"},
      {L"C:\\App\\\\\"x y\"", L"C:\\App\\\\x y"},
      {L"\\\\srv\\share\\launcher.exe", L"\\\\srv\\share\\launcher.exe"},
      // Every character passes unchanged, those outside any ANSI code page
      // and unpaired surrogates included.
      {L"C:\\\u00C4pp\\launcher.exe", L"C:\\\u00C4pp\\launcher.exe"},
      {L"\"C:\\Users\\\u0141ukasz\\\u6F22\u5B57\\launcher.exe\" x",
       L"C:\\Users\\\u0141ukasz\\\u6F22\u5B57\\launcher.exe"},
      {L"C:\\\xD800x\\launcher.exe y", L"C:\\\xD800x\\launcher.exe"},
      {L"", L""},
  };
  for (const scan_case& c : cases)
    EXPECT_EQ(scan_invocation_path(c.command_line), c.invocation_path)
        << "command line [" << show(c.command_line) << "]";
}

}  // namespace
