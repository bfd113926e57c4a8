// The launcher built with forward-arguments on: the runtime receives the
// launcher's own arguments after the archive path, exactly as the caller
// quoted them, on every run of the update cycle; an argument that the ANSI
// code page cannot hold arrives in a form that names the same file, or none.
#include <gtest/gtest.h>

#include <vector>

#include "install_layout.h"
#include "test_support.h"

namespace {

using e2e::install_layout;

const wchar_t* const all_options = L"launcher_all_options.exe";

struct forward_case {
  const char* name;
  const char* arguments;  // what follows the launcher's path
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

// An unquoted first token ends at the first blank, like a quoted one.
TEST(ForwardArgumentsUnquoted, StartAfterTheFirstBlank) {
  install_layout app(true, L"App", all_options);
  ASSERT_EQ(app.launcher.find(' '), std::string::npos);
  test_support::process_result result = app.run(" a \"b c\"", false);
  EXPECT_EQ(result.status, 0u);
  EXPECT_EQ(app.call(1), app.expected_command("") + " a \"b c\"");
}

// Started through an unquoted path with spaces, as a file association
// written without quotes starts it: the whole path is the launcher's, and
// only what follows it is forwarded.
TEST(ForwardArgumentsUnquoted, TheWholeUnquotedPathIsSkipped) {
  install_layout app(true, L"My App", all_options);
  ASSERT_NE(app.launcher.find(' '), std::string::npos);
  test_support::process_result result = app.run(" \"D:\\a b.txt\"", false);
  EXPECT_EQ(result.status, 0u) << result.error;
  ASSERT_EQ(app.runs(), 1u);
  EXPECT_EQ(app.call(1), app.expected_command("") + " \"D:\\a b.txt\"");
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

// The short form of an existing path, in the ANSI code page (1252), or
// empty when it has none that the code page holds exactly.
std::string ansi_short_name(const std::wstring& path) {
  wchar_t buffer[32768];
  DWORD length = ::GetShortPathNameW(path.c_str(), buffer, 32768);
  if (length == 0 || length >= 32768) return std::string();
  char narrow[32768];
  BOOL used_default = FALSE;
  int size = ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, buffer, static_cast<int>(length), narrow,
                                   sizeof narrow, nullptr, &used_default);
  if (size <= 0 || used_default) return std::string();
  return std::string(narrow, static_cast<std::size_t>(size));
}

// Started as Explorer starts it (CreateProcessW) with documents whose names
// code page 1252 lacks: each existing file or directory reaches the runtime
// by its short name, a relative one relative to the same current directory;
// any other argument has "|" for each such character, so it can match no
// file (the best-fit "Lodz.txt" and the wildcard "?\u00F3d?.txt" would);
// the arguments around them arrive as written.
TEST(ForwardArgumentsCodePage, NamesOutsideTheCodePageArriveAsShortNamesOrMarked) {
  if (::GetACP() != 1252) GTEST_SKIP() << "the case is written for ANSI code page 1252, this is " << ::GetACP();
  install_layout app(true, L"App", all_options);
  const std::wstring docs = test_support::final_name(app.scratch.path) + L"\\Docs";
  const std::wstring polish = docs + L"\\\u0141\u00F3d\u017A.txt";
  const std::wstring chinese = docs + L"\\\u6587\u66F8";
  test_support::write_file(polish, "document");
  test_support::make_directories(chinese);
  test_support::write_file(docs + L"\\Lodz.txt", "best-fit look-alike");
  test_support::write_file(docs + L"\\x\u00F3dx.txt", "wildcard match");
  const std::string polish_short = ansi_short_name(polish);
  const std::string chinese_short = ansi_short_name(chinese);
  if (polish_short.empty() || chinese_short.empty())
    GTEST_SKIP() << test_support::platform_lacks("8.3 short names",
                                                 "this volume gives the documents no short name in code page 1252");
  const std::string relative_short = polish_short.substr(polish_short.find_last_of('\\') + 1);

  const std::wstring line = L"\"" + (app / L"launcher.exe") + L"\" \"" + polish + L"\"  " + chinese +
                            L"\t--title=\u0141\u00F3d\u017A \"caf\u00E9 \u6587.txt\" \u0141\u00F3d\u017A.txt";
  test_support::process_result result = test_support::run_process(line, docs);

  EXPECT_EQ(result.status, 0u) << result.error;
  ASSERT_EQ(app.runs(), 1u);
  EXPECT_EQ(app.call(1), app.expected_command("") + " " + polish_short + "  " + chinese_short +
                             "\t--title=|\xF3" "d| \"caf\xE9 |.txt\" " + relative_short);
  using test_support::final_name;
  EXPECT_EQ(final_name(test_support::widen(polish_short)), final_name(polish));
  EXPECT_EQ(final_name(test_support::widen(chinese_short)), final_name(chinese));
  EXPECT_EQ(final_name(docs + L"\\" + test_support::widen(relative_short)), final_name(polish));
  EXPECT_EQ(app.startup(1)["cwd"], test_support::narrow(docs));
}

// Under code page 932 a CJK document name has an exact form and passes as
// written, while the Polish option beside it, which 932 cannot hold, is
// the only span that changes.
TEST(ForwardArgumentsCodePage932, OnlyTheArgumentWithoutAnExactFormChanges) {
  if (::GetACP() != 932) GTEST_SKIP() << "the case is written for ANSI code page 932, this is " << ::GetACP();
  install_layout app(true, L"App", all_options);
  const std::wstring document = test_support::final_name(app.scratch.path) + L"\\\u6587\u66F8 1.txt";
  test_support::write_file(document, "document");

  test_support::process_result result = test_support::run_process(
      L"\"" + (app / L"launcher.exe") + L"\"  \"" + document + L"\"\t--title=\u0141\u00F3d\u017A");

  EXPECT_EQ(result.status, 0u) << result.error;
  ASSERT_EQ(app.runs(), 1u);
  EXPECT_EQ(app.call(1), app.expected_command("") + " \"" + test_support::narrow(document) + "\"\t--title=||d|");
}

// The shipped default: the launcher's arguments never reach the runtime.
TEST(ForwardArgumentsOff, DefaultLauncherDropsThem) {
  install_layout app;
  test_support::process_result result = app.run(" \"C:\\doc.txt\" -Dx=y");
  EXPECT_EQ(result.status, 0u);
  EXPECT_EQ(app.call(1), app.expected_command(""));
}

}  // namespace
