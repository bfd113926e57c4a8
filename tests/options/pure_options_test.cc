// The string work behind the options: which arguments are forwarded and
// how they join the launch command, what $APPDIR becomes, and which output
// a failure box shows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <windows.h>

#include "child/output_tail.h"
#include "launch/appdir.h"
#include "launch/failure_dialog.h"
#include "launch/application_arguments.h"
#include "launch/launch_command.h"
#include "test_support.h"

namespace {

struct arguments_case {
  const char* name;
  const wchar_t* command_line;
  const wchar_t* arguments;
};

void PrintTo(const arguments_case& c, std::ostream* out) { *out << c.name; }

class ScanApplicationArguments : public testing::TestWithParam<arguments_case> {};

// The arguments start where the first token ends, blanks skipped, and
// go on exactly as the caller quoted them.
TEST_P(ScanApplicationArguments, IsTheRestAfterTheInvocationPath) {
  EXPECT_EQ(scan_application_arguments(GetParam().command_line), GetParam().arguments);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScanApplicationArguments,
    testing::Values(
        arguments_case{"Empty", L"", L""},
        arguments_case{"PathOnly", L"\"C:\\App\\launcher.exe\"", L""},
        arguments_case{"PathThenBlanksOnly", L"\"C:\\App\\launcher.exe\" \t  ", L""},
        arguments_case{"QuotedPathWithSpaces", L"\"C:\\Program Files\\App\\launcher.exe\" \"D:\\My Docs\\a b.txt\"",
                       L"\"D:\\My Docs\\a b.txt\""},
        arguments_case{"UnquotedPath", L"C:\\App\\launcher.exe one two", L"one two"},
        arguments_case{"TabsBeforeArguments", L"launcher.exe\t\t x", L"x"},
        arguments_case{"TrailingBlanksKept", L"launcher.exe x \t", L"x \t"},
        arguments_case{"QuotesInsideThePath", L"C:\\\"Program Files\"\\launcher.exe a", L"a"},
        arguments_case{"EmptyQuotedArguments", L"launcher.exe \"\" \"\"", L"\"\" \"\""},
        arguments_case{"BackslashesBeforeQuotes", L"launcher.exe \"a\\\\\" b\\\"c", L"\"a\\\\\" b\\\"c"},
        arguments_case{"UnterminatedQuoteInPath", L"\"C:\\App\\launcher.exe x", L""},
        arguments_case{"LeadingBlankMeansEmptyPath", L" launcher.exe x", L"launcher.exe x"},
        arguments_case{"RuntimeOptionLookalike", L"launcher.exe -Dx=y", L"-Dx=y"}),
    [](const testing::TestParamInfo<arguments_case>& info) { return std::string(info.param.name); });

// ASCII letters alike in either case, for the table; the launcher compares
// as the file system does.
bool same_ignoring_ascii_case(const std::wstring& one, const std::wstring& other) {
  if (one.size() != other.size()) return false;
  for (std::size_t i = 0; i < one.size(); ++i) {
    auto fold = [](wchar_t c) { return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c; };
    if (fold(one[i]) != fold(other[i])) return false;
  }
  return true;
}

// A command line that begins with the executable's own path, unquoted and
// whole, has its arguments after that path; any other is scanned as the
// start-up scan splits it.
TEST(ScanApplicationArguments, SkipsTheUnquotedModulePathWhole) {
  const std::wstring module = L"C:\\Program Files\\App\\App.exe";
  const struct {
    const wchar_t* command_line;
    const wchar_t* arguments;
  } cases[] = {
      {L"C:\\Program Files\\App\\App.exe \"D:\\a b.txt\"", L"\"D:\\a b.txt\""},
      {L"c:\\program files\\app\\APP.EXE \t x", L"x"},
      {L"C:\\Program Files\\App\\App.exe", L""},
      {L"C:\\Program Files\\App\\App.exe  ", L""},
      {L"\"C:\\Program Files\\App\\App.exe\" x", L"x"},
      // Not the whole path, or more than it: the start-up scan decides.
      {L"C:\\Program Files\\App\\App.exe.bak x", L"Files\\App\\App.exe.bak x"},
      {L"C:\\Program Files\\App\\App.exe\"x\" y", L"Files\\App\\App.exe\"x\" y"},
      {L"C:\\Program Files\\App\\App x", L"Files\\App\\App x"},
      {L"C:\\Program Files\\App", L"Files\\App"},
      {L" C:\\Program Files\\App\\App.exe x", L"C:\\Program Files\\App\\App.exe x"},
      {L"C:\\Program Files\\Other\\App.exe x", L"Files\\Other\\App.exe x"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(scan_application_arguments(c.command_line, module, same_ignoring_ascii_case), c.arguments)
        << test_support::narrow(c.command_line);
  EXPECT_EQ(scan_application_arguments(L"App.exe x", L"", same_ignoring_ascii_case), L"x") << "no module path";
}

// Arguments follow the archive path after one space; none, nothing.
TEST(AppendApplicationArguments, FollowTheArchiveAfterOneSpace) {
  const std::string command = compose_launch_command("C:\\A\\java.exe", "-Xmx1g", "C:\\A\\app.jar");
  EXPECT_EQ(append_application_arguments(command, ""), command);
  EXPECT_EQ(append_application_arguments(command, "-Dx=y \"a b\""),
            "\"C:\\A\\java.exe\" -Xmx1g -jar \"C:\\A\\app.jar\" -Dx=y \"a b\"");
  EXPECT_EQ(append_application_arguments(command, " x"), command + "  x") << "nothing trimmed or re-quoted";
}

struct appdir_case {
  const char* name;
  const char* flags;
  const wchar_t* base;     // the base directory
  const char* narrow_base;  // its narrow form in the launch command
  const char* expanded;
};

void PrintTo(const appdir_case& c, std::ostream* out) { *out << c.name; }

class ExpandAppdir : public testing::TestWithParam<appdir_case> {};

TEST_P(ExpandAppdir, ReplacesEveryAppdirAndNothingElse) {
  const appdir_case& c = GetParam();
  EXPECT_EQ(expand_appdir(c.flags, appdir_value(c.base, c.narrow_base)), c.expanded);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExpandAppdir,
    testing::Values(
        appdir_case{"NoVariable", "-Xmx1g %APPDIR% $HOME", L"C:\\App", "C:\\App", "-Xmx1g %APPDIR% $HOME"},
        appdir_case{"Splash", "-splash:$APPDIR\\splash.png", L"C:\\My App", "C:\\My App",
                    "-splash:C:\\My App\\splash.png"},
        appdir_case{"QuotedAndRepeated", "\"-XX:SharedArchiveFile=$APPDIR\\app.jsa\"\n-javaagent:$APPDIR\\a.jar",
                    L"C:\\App", "C:\\App", "\"-XX:SharedArchiveFile=C:\\App\\app.jsa\"\n-javaagent:C:\\App\\a.jar"},
        appdir_case{"Adjacent", "$APPDIR$APPDIR", L"C:\\A", "C:\\A", "C:\\AC:\\A"},
        appdir_case{"CaseSensitive", "$appdir $AppDir $APPDI", L"C:\\A", "C:\\A", "$appdir $AppDir $APPDI"},
        appdir_case{"LongerNameStillReplacedAsPrefix", "$APPDIRX", L"C:\\A", "C:\\A", "C:\\AX"},
        appdir_case{"ValueIsNotExpandedAgain", "$APPDIR", L"C:\\$APPDIR", "C:\\$APPDIR", "C:\\$APPDIR"},
        appdir_case{"EmptyBaseIsTheCurrentDirectory", "-splash:$APPDIR\\s.png \"$APPDIR\"", L"", "",
                    "-splash:.\\s.png \".\""},
        appdir_case{"DriveRootNeverEndsInBackslash", "\"$APPDIR\" $APPDIR\\x", L"D:\\", "D:\\",
                    "\"D:\\.\" D:\\.\\x"},
        appdir_case{"ShareRoot", "\"$APPDIR\"", L"\\\\server\\share\\", "\\\\server\\share\\",
                    "\"\\\\server\\share\\.\""},
        // U+8868 is 0x95 0x5C in code page 932: its second byte is no separator.
        appdir_case{"TrailByteIsNoSeparator", "\"$APPDIR\"", L"C:\\\u8868", "C:\\\x95\x5C",
                    "\"C:\\\x95\x5C\""},
        appdir_case{"EmptyText", "", L"C:\\A", "C:\\A", ""}),
    [](const testing::TestParamInfo<appdir_case>& info) { return std::string(info.param.name); });

std::string tail_of(const std::vector<std::string>& chunks) {
  output_tail tail;
  for (const std::string& chunk : chunks) keep_output_tail(tail, chunk.data(), chunk.size());
  return output_tail_text(tail);
}

// The box shows the latest output, cut to whole lines once older output is
// gone, whatever the chunk sizes were.
TEST(OutputTail, KeepsTheLastWholeLines) {
  EXPECT_EQ(tail_of({}), "");
  EXPECT_EQ(tail_of({"one\n", "two\r\n", "three\n\n"}), "one\ntwo\r\nthree");
  EXPECT_EQ(tail_of({"partial line at the start stays while nothing is lost"}),
            "partial line at the start stays while nothing is lost");
  EXPECT_EQ(tail_of({std::string("a\0b", 3)}), "a b");

  // 3000 bytes of numbered lines: the last whole lines within 2 KiB.
  std::string lines;
  for (int i = 0; lines.size() < 3000; ++i) lines += "line " + std::to_string(i) + "\n";
  std::string expected = lines.substr(lines.size() - output_tail::capacity);
  expected = expected.substr(expected.find('\n') + 1);
  expected.pop_back();
  for (std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{2047}, std::size_t{2048}, std::size_t{4096}}) {
    std::vector<std::string> chunks;
    for (std::size_t at = 0; at < lines.size(); at += chunk) chunks.push_back(lines.substr(at, chunk));
    EXPECT_EQ(tail_of(chunks), expected) << "chunks of " << chunk;
  }

  // One line longer than the ring: its end is all there is, so it stays.
  std::string long_line(5000, 'x');
  long_line[4000] = 'y';
  EXPECT_EQ(tail_of({long_line}), long_line.substr(5000 - output_tail::capacity));
}

}  // namespace

namespace {

// The box's words: crash codes in hexadecimal as people look them up, other
// statuses in decimal, and the output decoded from the ANSI code page.
TEST(FailureMessage, NamesTheStatusAndShowsTheOutput) {
  EXPECT_EQ(application_failure_message(L"My App", 3, "Exception in thread \"main\"\nat Main.main"),
            L"My App ended unexpectedly (exit status 3).\n\nThe last lines it wrote:\n\n"
            L"Exception in thread \"main\"\nat Main.main");
  EXPECT_EQ(application_failure_message(L"My App", 0xC0000005u, ""),
            L"My App ended unexpectedly (exit status 0xC0000005).\n\nIt wrote nothing before it ended.");
  EXPECT_EQ(application_failure_message(L"A", 0xFFFFFFFFu, "x").substr(0, 41),
            L"A ended unexpectedly (exit status 0xFFFFF");
  EXPECT_EQ(application_failure_message(L"A", 268435455u, "").substr(0, 44),
            L"A ended unexpectedly (exit status 268435455)");
  // With user-flags, what to check: every options file, in reading order.
  EXPECT_EQ(application_failure_message(L"A", 1, "", {L"C:\\ProgramData\\A\\flags.txt", L"C:\\L\\A\\flags.txt"}),
            L"A ended unexpectedly (exit status 1).\n\nIt wrote nothing before it ended.\n\nWhat to check: the "
            L"runtime's options, read in this order from flags.txt in the application's folder, then "
            L"C:\\ProgramData\\A\\flags.txt, then C:\\L\\A\\flags.txt.");
  if (::GetACP() == 1252) {
    EXPECT_EQ(application_failure_message(L"A", 2, "caf\xE9").substr(65), L"caf\u00E9");
  }
  EXPECT_EQ(launcher_failure_message(L"My App", L"launcher: start x: (2) not found"),
            L"My App could not start.\n\nlauncher: start x: (2) not found");
}

}  // namespace
