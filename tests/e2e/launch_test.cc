// The built launcher in real install layouts: the launch command it builds,
// how it starts the runtime, and the status it ends with.
#include <gtest/gtest.h>

#include "install_layout.h"
#include "launch/exit_status.h"
#include "test_support.h"

namespace {

using e2e::install_layout;
using test_support::write_file;

struct launch_command_case {
  const char* name;
  const char* flags_file;  // the bytes of flags.txt; nullptr: no such file
  bool flags_directory;    // flags.txt is a directory instead
  bool quoted;             // invocation path in double quotes
  const char* arguments;   // further arguments after the invocation path
  const char* flags_text;  // what the launch command must carry
};

void PrintTo(const launch_command_case& c, std::ostream* out) { *out << c.name; }

class LaunchCommand : public testing::TestWithParam<launch_command_case> {};

// The runtime receives exactly the quoted runtime path, one space, the
// flags text as text mode reads it, " -jar " and the quoted archive path,
// however the launcher was invoked.
TEST_P(LaunchCommand, ReachesTheRuntimeByteForByte) {
  const launch_command_case& c = GetParam();
  install_layout app;
  if (c.flags_file != nullptr) write_file(app / L"flags.txt", c.flags_file);
  if (c.flags_directory) test_support::make_directories(app / L"flags.txt");
  ASSERT_EQ(app.launcher.find(' '), std::string::npos) << "an unquoted invocation needs a path without spaces";

  test_support::process_result result = app.run(c.arguments, c.quoted);

  EXPECT_EQ(result.status, 0u);
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(result.error, "");
  ASSERT_EQ(app.runs(), 1u);
  EXPECT_EQ(app.call(1), app.expected_command(c.flags_text));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LaunchCommand,
    testing::Values(
        launch_command_case{"Flags", "-Xmx512m", false, true, "", "-Xmx512m"},
        launch_command_case{"Unquoted", "-Xmx512m", false, false, "", "-Xmx512m"},
        launch_command_case{"FurtherArgumentsIgnored", "-Xmx512m", false, true, " -x \"y z\" app.jar", "-Xmx512m"},
        launch_command_case{"UnquotedFurtherArgumentsIgnored", "-Xmx512m", false, false, "\t-x y", "-Xmx512m"},
        launch_command_case{"NoFlagsFile", nullptr, false, true, "", ""},
        launch_command_case{"EmptyFlagsFile", "", false, true, "", ""},
        launch_command_case{"FlagsFileIsDirectory", nullptr, true, true, "", ""},
        launch_command_case{"CrLfLinesArriveAsLf", "-Xmx512m\r\n-Dfoo=1\r\n", false, true, "", "-Xmx512m\n-Dfoo=1\n"},
        launch_command_case{"LoneCarriageReturnStays", "-Da=1\r-Db=2\r", false, true, "", "-Da=1\r-Db=2\r"},
        launch_command_case{"CtrlZEndsTheText", "-Xmx512m\x1a -Dlost=1\r\n", false, true, "", "-Xmx512m"},
        launch_command_case{"ByteOrderMarkKept", "\xEF\xBB\xBF-Dname=\xE9t\xE9", false, true, "",
                            "\xEF\xBB\xBF-Dname=\xE9t\xE9"}),
    [](const testing::TestParamInfo<launch_command_case>& info) { return std::string(info.param.name); });

// The runtime starts hidden, its standard output and standard error one
// handle (a pipe), in the launcher's own current directory.
TEST(ChildStart, HiddenWithJoinedOutputInTheLaunchersDirectory) {
  install_layout app;
  test_support::scratch_directory elsewhere;

  test_support::process_result result = test_support::run_process("\"" + app.launcher + "\"", elsewhere.path);

  ASSERT_EQ(result.status, 0u);
  ASSERT_EQ(app.runs(), 1u);
  std::map<std::string, std::string> facts = app.startup(1);
  EXPECT_EQ(facts["flags"], "0x00000101") << "STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW and nothing else";
  EXPECT_EQ(facts["show"], "0") << "SW_HIDE";
  EXPECT_EQ(facts["stdout"], "pipe");
  EXPECT_EQ(facts["joined"], "yes");
  EXPECT_EQ(facts["cwd"], test_support::narrow(elsewhere.path));
}

// Whether a console program that gets a new console keeps a NULL standard
// input from STARTF_USESTDHANDLES. Windows keeps it; Wine 8 may put a
// console handle there, and then the child cannot show what it was given.
bool null_input_survives_new_console() {
  install_layout probe;
  std::string command = "\"" + test_support::narrow(probe / L"runtime\\bin\\java.exe") + "\"";
  e2e::run_with_handles("", command, nullptr, nullptr, nullptr, CREATE_NEW_CONSOLE);
  return probe.runs() == 1 && probe.startup(1)["stdin"] == "null";
}

// The runtime gets no standard input at all, not even the launcher's own
// (a pipe here).
TEST(ChildStart, NoStandardInput) {
  install_layout app;
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE input_read = nullptr, input_write = nullptr;
  ASSERT_TRUE(::CreatePipe(&input_read, &input_write, &inherit, 0));

  std::uint32_t status = e2e::run_with_handles("", "\"" + app.launcher + "\"", input_read, nullptr, nullptr);
  ::CloseHandle(input_read);
  ::CloseHandle(input_write);

  ASSERT_EQ(status, 0u);
  ASSERT_EQ(app.runs(), 1u);
  std::string input = app.startup(1)["stdin"];
  EXPECT_NE(input, "pipe") << "the launcher passed its own standard input on";
  if (input == "char" && !null_input_survives_new_console())
    GTEST_SKIP() << test_support::platform_lacks(
        "NULL standard input in a new console",
        "this platform gives a console program in a new console a console input handle in place of the NULL "
        "standard input it was started with (Wine 8 does), so the child cannot show what the launcher passed");
  EXPECT_EQ(input, "null");
}

class ExitStatus : public testing::TestWithParam<std::uint32_t> {};

// Every status but 69 ends the launcher unchanged, all 32 bits of it.
TEST_P(ExitStatus, PassesUnchanged) {
  install_layout app;
  app.script("exit " + std::to_string(GetParam()) + "\n");
  test_support::process_result result = app.run();
  EXPECT_EQ(result.status, GetParam());
  EXPECT_EQ(result.error, "");
  EXPECT_EQ(app.runs(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Statuses, ExitStatus, testing::Values(0u, 1u, 70u, 68u, 0x145u, 0xC0000005u, 0xFFFFFFFFu));

// Without a runtime the launcher ends with 1 and says why on standard
// error; standard output stays the application's alone, and empty.
TEST(Layout, MissingRuntimeGivesOneAndAReport) {
  install_layout app;
  ASSERT_TRUE(::DeleteFileW((app / L"runtime\\bin\\java.exe").c_str()));

  test_support::process_result result = app.run();

  EXPECT_EQ(result.status, 1u);
  EXPECT_EQ(result.output, "");
  EXPECT_NE(result.error.find(test_support::narrow(app / L"runtime\\bin\\java.exe")), std::string::npos)
      << result.error;
}

// A missing archive is the runtime's business: it starts anyway and its
// status ends the launcher.
TEST(Layout, MissingArchiveStillRunsTheRuntime) {
  install_layout app(/*with_archive=*/false);
  app.script("out running\\n\nexit 5\n");

  test_support::process_result result = app.run();

  EXPECT_EQ(result.status, 5u);
  EXPECT_EQ(result.output, "running\r\n");
  ASSERT_EQ(app.runs(), 1u);
  EXPECT_EQ(app.call(1), app.expected_command(""));
}

// An invocation path with a byte sequence that the ANSI code page cannot
// decode is an unrecoverable error: a report, the error status, no child.
TEST(Invocation, BytesInvalidInTheCodePageStopTheLauncher) {
  CPINFO info{};
  ::GetCPInfo(CP_ACP, &info);
  if (info.MaxCharSize < 2)
    GTEST_SKIP() << "the ANSI code page " << ::GetACP()
                 << " decodes every byte; this case runs in the test that starts under code page 932";
  // 0x81 leads a two-byte character in code page 932; a space cannot follow.
  const std::string invalid = "\x81 ";
  install_layout app;
  std::string command = "\"" + app.launcher + "\\..\\" + invalid + "\\..\\launcher.exe\"";

  // CreateProcessA hands the child the command line through UTF-16; see
  // whether the sequence survives at all by starting the stand-in with it.
  std::string probe = "\"" + test_support::narrow(app / L"runtime\\bin\\java.exe") + "\" " + invalid;
  e2e::run_with_handles(test_support::narrow(app / L"runtime\\bin\\java.exe"), probe, nullptr, nullptr, nullptr);
  ASSERT_EQ(app.runs(), 1u);
  if (app.call(1) != probe)
    GTEST_SKIP() << "process creation replaces the invalid sequence before the child sees its command line (it "
                    "arrives as a valid character), so no launcher can receive it; the strict conversion is "
                    "covered by the unit tests of the invocation path";

  std::uint32_t status = e2e::run_with_handles(app.launcher, command, nullptr, nullptr, nullptr);
  EXPECT_EQ(status, unrecoverable_error_status);
  EXPECT_EQ(app.runs(), 1u) << "no child may start";
}

}  // namespace
