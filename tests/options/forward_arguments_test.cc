// The launcher built with forward-arguments on: the runtime receives the
// launcher's own arguments after the archive path, exactly as the caller
// quoted them, on every run of the update cycle.
#include <gtest/gtest.h>

#include <vector>

#include "install_layout.h"
#include "test_support.h"

namespace {

using e2e::install_layout;

const wchar_t* const all_options = L"launcher_all_options.exe";

struct forward_case {
  const char* name;
  const char* arguments;  // what follows the invocation path
  const char* forwarded;  // what must follow the archive path (after one space)
};

void PrintTo(const forward_case& c, std::ostream* out) { *out << c.name; }

class ForwardArguments : public testing::TestWithParam<forward_case> {};

TEST_P(ForwardArguments, FollowTheArchiveAsTheCallerQuotedThem) {
  const forward_case& c = GetParam();
  install_layout app(true, L"App", all_options);
  test_support::write_file(app / L"flags.txt", "-Xmx64m");

  test_support::process_result result = app.run(c.arguments);

  EXPECT_EQ(result.status, 0u);
  EXPECT_EQ(result.error, "");
  ASSERT_EQ(app.runs(), 1u);
  std::string expected = app.expected_command("-Xmx64m");
  if (*c.forwarded != '\0') expected += std::string(" ") + c.forwarded;
  EXPECT_EQ(app.call(1), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ForwardArguments,
    testing::Values(
        forward_case{"Nothing", "", ""},
        forward_case{"OnlyBlanks", " \t ", ""},
        forward_case{"DocumentWithSpaces", " \"C:\\My Documents\\report 2026.txt\"",
                     "\"C:\\My Documents\\report 2026.txt\""},
        forward_case{"EmptyArguments", " \"\" x \"\"", "\"\" x \"\""},
        forward_case{"BackslashesBeforeQuotes", " \"C:\\dir\\\\\" a\\\\\\\"b", "\"C:\\dir\\\\\" a\\\\\\\"b"},
        forward_case{"TabsInsideAndBefore", "\t\ta\tb", "a\tb"},
        forward_case{"RuntimeOptionLookalikeStaysAnApplicationArgument", " -Dx=y -jar other.jar",
                     "-Dx=y -jar other.jar"}),
    [](const testing::TestParamInfo<forward_case>& info) { return std::string(info.param.name); });

// An unquoted invocation path ends at the first blank, like a quoted one.
TEST(ForwardArgumentsUnquoted, StartAfterTheFirstBlank) {
  install_layout app(true, L"App", all_options);
  ASSERT_EQ(app.launcher.find(' '), std::string::npos);
  test_support::process_result result = app.run(" a \"b c\"", false);
  EXPECT_EQ(result.status, 0u);
  EXPECT_EQ(app.call(1), app.expected_command("") + " a \"b c\"");
}

// The restart after an update uses the same launch command, arguments and all.
TEST(ForwardArgumentsUpdate, RestartedApplicationGetsThemAgain) {
  install_layout app(true, L"App", all_options);
  app.script(1, "stage new.txt new\nexit 69\n");
  test_support::process_result result = app.run(" \"D:\\a b.txt\"");
  EXPECT_EQ(result.status, 0u);
  ASSERT_EQ(app.runs(), 2u);
  EXPECT_EQ(app.call(1), app.expected_command("") + " \"D:\\a b.txt\"");
  EXPECT_EQ(app.call(2), app.call(1));
}

// Started with CreateProcessW, a character outside the ANSI code page
// reaches the runtime as "?", never as a best-fit look-alike; one inside it
// stays.
TEST(ForwardArgumentsCodePage, CharacterOutsideTheCodePageBecomesQuestionMark) {
  if (::GetACP() != 1252) GTEST_SKIP() << "the case is written for ANSI code page 1252, this is " << ::GetACP();
  install_layout app(true, L"App", all_options);
  // U+0141 and U+017A best-fit to "L" and "z" in 1252; U+00F3 is in it;
  // U+FF02 (fullwidth quote) best-fits to a double quote, which would split the argument.
  std::wstring line = L"\"" + test_support::widen(app.launcher) + L"\" \u0141\u00F3d\u017A \u6587\uFF02 x.txt";
  std::vector<wchar_t> buffer(line.begin(), line.end());
  buffer.push_back(L'\0');
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  ASSERT_TRUE(::CreateProcessW(nullptr, buffer.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child))
      << "error " << ::GetLastError();
  ::CloseHandle(child.hThread);
  ASSERT_EQ(::WaitForSingleObject(child.hProcess, 60000), WAIT_OBJECT_0);
  DWORD status = 0xDEAD;
  ::GetExitCodeProcess(child.hProcess, &status);
  ::CloseHandle(child.hProcess);

  EXPECT_EQ(status, 0u);
  ASSERT_EQ(app.runs(), 1u);
  EXPECT_EQ(app.call(1), app.expected_command("") + " ?\xF3" "d? ?? x.txt");
}

// The shipped default: the launcher's arguments never reach the runtime.
TEST(ForwardArgumentsOff, DefaultLauncherDropsThem) {
  install_layout app;
  test_support::process_result result = app.run(" \"C:\\doc.txt\" -Dx=y");
  EXPECT_EQ(result.status, 0u);
  EXPECT_EQ(app.call(1), app.expected_command(""));
}

}  // namespace
