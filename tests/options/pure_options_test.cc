// The string work behind the options: which arguments are forwarded and
// how they join the launch command, what $APPDIR becomes, and which output
// a failure box shows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <windows.h>

#include "child/output_tail.h"
#include "common/code_page.h"
#include "launch/appdir.h"
#include "launch/failure_dialog.h"
#include "launch/application_arguments.h"
#include "launch/launch_command.h"

namespace {

struct arguments_case {
  const char* name;
  const wchar_t* command_line;
  const wchar_t* arguments;
};

void PrintTo(const arguments_case& c, std::ostream* out) { *out << c.name; }

class ScanApplicationArguments : public testing::TestWithParam<arguments_case> {};

// The arguments start where the invocation path ends, blanks skipped, and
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

// Arguments follow the archive path after one space; none, nothing.
TEST(AppendApplicationArguments, FollowTheArchiveAfterOneSpace) {
  const std::string command = compose_launch_command("C:\\A\\java.exe", "-Xmx1g", "C:\\A\\app.jar");
  EXPECT_EQ(append_application_arguments(command, ""), command);
  EXPECT_EQ(append_application_arguments(command, "-Dx=y \"a b\""),
            "\"C:\\A\\java.exe\" -Xmx1g -jar \"C:\\A\\app.jar\" -Dx=y \"a b\"");
  EXPECT_EQ(append_application_arguments(command, " x"), command + "  x") << "nothing trimmed or re-quoted";
}

// From the wide command line to the runtime's: a character outside the ANSI
// code page becomes "?", never a best-fit quote, backslash or space that
// would split the runtime's command line differently.
TEST(ApplicationArgumentsCodePage, OutsideTheCodePageBecomesQuestionMark) {
  if (::GetACP() != 1252) GTEST_SKIP() << "the cases are written for ANSI code page 1252, this is " << ::GetACP();
  EXPECT_EQ(to_ansi_replacing(L""), "");
  EXPECT_EQ(to_ansi_replacing(L"\"caf\u00E9 \u201Cq\u201D.txt\""), "\"caf\xE9 \x93q\x94.txt\"") << "in 1252: kept";
  // U+FF02, U+FF3C and U+3000 best-fit to '"', '\\' and ' '.
  EXPECT_EQ(to_ansi_replacing(L"\u0141\uFF02\uFF3C\u3000\u6587\xD800"), "??????");
  const std::wstring line = L"\"C:\\App\\launcher.exe\" \"D:\\\u0141\u00F3d\u017A\\a b.txt\" -v";
  EXPECT_EQ(append_application_arguments("\"java.exe\"  -jar \"app.jar\"",
                                         to_ansi_replacing(scan_application_arguments(line))),
            "\"java.exe\"  -jar \"app.jar\" \"D:\\?\xF3" "d?\\a b.txt\" -v");
}

struct appdir_case {
  const char* name;
  const char* flags;
  const char* base;
  const char* expanded;
};

void PrintTo(const appdir_case& c, std::ostream* out) { *out << c.name; }

class ExpandAppdir : public testing::TestWithParam<appdir_case> {};

TEST_P(ExpandAppdir, ReplacesEveryAppdirAndNothingElse) {
  EXPECT_EQ(expand_appdir(GetParam().flags, GetParam().base), GetParam().expanded);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExpandAppdir,
    testing::Values(
        appdir_case{"NoVariable", "-Xmx1g %APPDIR% $HOME", "C:\\App", "-Xmx1g %APPDIR% $HOME"},
        appdir_case{"Splash", "-splash:$APPDIR\\splash.png", "C:\\My App", "-splash:C:\\My App\\splash.png"},
        appdir_case{"QuotedAndRepeated", "\"-XX:SharedArchiveFile=$APPDIR\\app.jsa\"\n-javaagent:$APPDIR\\a.jar",
                    "C:\\App", "\"-XX:SharedArchiveFile=C:\\App\\app.jsa\"\n-javaagent:C:\\App\\a.jar"},
        appdir_case{"Adjacent", "$APPDIR$APPDIR", "C:\\A", "C:\\AC:\\A"},
        appdir_case{"CaseSensitive", "$appdir $AppDir $APPDI", "C:\\A", "$appdir $AppDir $APPDI"},
        appdir_case{"LongerNameStillReplacedAsPrefix", "$APPDIRX", "C:\\A", "C:\\AX"},
        appdir_case{"ValueIsNotExpandedAgain", "$APPDIR", "C:\\$APPDIR", "C:\\$APPDIR"},
        appdir_case{"EmptyBaseIsTheCurrentDirectory", "-splash:$APPDIR\\s.png \"$APPDIR\"", "",
                    "-splash:.\\s.png \".\""},
        appdir_case{"DriveRootNeverEndsInBackslash", "\"$APPDIR\" $APPDIR\\x", "D:\\", "\"D:\\.\" D:\\.\\x"},
        appdir_case{"ShareRoot", "\"$APPDIR\"", "\\\\server\\share\\", "\"\\\\server\\share\\.\""},
        appdir_case{"EmptyText", "", "C:\\A", ""}),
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
  if (::GetACP() == 1252) {
    EXPECT_EQ(application_failure_message(L"A", 2, "caf\xE9").substr(65), L"caf\u00E9");
  }
  EXPECT_EQ(launcher_failure_message(L"My App", L"launcher: start x: (2) not found"),
            L"My App could not start.\n\nlauncher: start x: (2) not found");
}

}  // namespace
