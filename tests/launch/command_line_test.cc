#include <gtest/gtest.h>

#include <string>

#include "launch/command_line.h"

namespace {

struct scan_case {
  const char* command_line;
  const char* invocation_path;
};

// The first argument is split the way the process start-up splits it: quotes
// toggle, blanks end the path only outside quotes, backslashes are literal,
// and nothing after the first argument is looked at.
TEST(ScanInvocationPath, SplitsTheFirstArgumentLikeTheProcessStartUp) {
  const scan_case cases[] = {
      {"C:\\App\\launcher.exe", "C:\\App\\launcher.exe"},
      {"\"C:\\App\\launcher.exe\"", "C:\\App\\launcher.exe"},
      {"C:\\App\\launcher.exe -x y", "C:\\App\\launcher.exe"},
      {"\"C:\\App\\launcher.exe\" -x \"y z\"", "C:\\App\\launcher.exe"},
      {"C:\\App\\launcher.exe\t-x", "C:\\App\\launcher.exe"},
      {"\"C:\\Program Files\\App\\launcher.exe\" -x", "C:\\Program Files\\App\\launcher.exe"},
      {"\"C:\\Tab\tDir\\launcher.exe\"", "C:\\Tab\tDir\\launcher.exe"},
      // Quotes may open and close anywhere inside the argument.
      {"C:\\Program\" \"Files\\launcher.exe x", "C:\\Program Files\\launcher.exe"},
      {"a\"\"b c", "ab"},
      {"\"unterminated path with spaces", "unterminated path with spaces"},
      {"\"\"", ""},
      // A leading blank ends the (empty) path at once.
      {" C:\\App\\launcher.exe", ""},
      {"\tC:\\App\\launcher.exe", ""},
      // A backslash escapes nothing, not even a quote.
      {"\"C:\\App\\\" x", "C:\\App\\"},
      {"C:\\App\\\\\"x y\"", "C:\\App\\\\x y"},
      {"\\\\srv\\share\\launcher.exe", "\\\\srv\\share\\launcher.exe"},
      // Bytes above 0x7F pass unchanged.
      {"C:\\\xC4pp\\launcher.exe", "C:\\\xC4pp\\launcher.exe"},
      {"", ""},
  };
  for (const scan_case& c : cases)
    EXPECT_EQ(scan_invocation_path(c.command_line), c.invocation_path) << "command line [" << c.command_line << "]";
}

// The module file name stands in only for an empty command line, and then
// whole: it is a path, so its spaces do not split it.
TEST(ChooseInvocationPath, UsesTheModuleNameWholeOnlyForAnEmptyCommandLine) {
  const std::string module = "C:\\Program Files\\App\\launcher.exe";
  EXPECT_EQ(choose_invocation_path("", module), module);
  EXPECT_EQ(choose_invocation_path("D:\\x.exe -y", module), "D:\\x.exe");
  EXPECT_EQ(choose_invocation_path(" ", module), "");
  EXPECT_EQ(choose_invocation_path("\"\"", module), "");
}

}  // namespace
