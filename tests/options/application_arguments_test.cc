// The forwarded arguments' text: how it splits into arguments, how a value
// is quoted back, and which arguments are rewritten so that the runtime,
// reading its command line in the ANSI code page, gets no "?" for a
// character it cannot hold.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "launch/application_arguments.h"
#include "tests/support/escaped_text.h"

namespace {

std::string show(const std::wstring& text) { return test_support::escaped(text); }

struct split_case {
  const wchar_t* text;
  std::vector<std::wstring> values;
  std::vector<std::size_t> bounds;  // begin and end of each span, in turn
};

// The C runtime's rules for argv: blanks outside quotes separate, 2n
// backslashes before a quote give n and switch quoting, 2n+1 give n and a
// literal quote, other backslashes are literal, "" inside quotes is a
// quote. Each span is exactly the argument's own text.
TEST(SplitArguments, FollowsTheRuntimesArgvRules) {
  const split_case cases[] = {
      {L"", {}, {}},
      {L" \t ", {}, {}},
      {L"a b", {L"a", L"b"}, {0, 1, 2, 3}},
      {L"  a\t\tb  ", {L"a", L"b"}, {2, 3, 5, 6}},
      {L"\"a b\" c", {L"a b", L"c"}, {0, 5, 6, 7}},
      {L"a\"b c\"d e", {L"ab cd", L"e"}, {0, 7, 8, 9}},
      {L"\"\" x", {L"", L"x"}, {0, 2, 3, 4}},
      {L"a\\\\b", {L"a\\\\b"}, {0, 4}},
      {L"a\\\"b c", {L"a\"b", L"c"}, {0, 4, 5, 6}},
      {L"a\\\\\"b c\"", {L"a\\b c"}, {0, 8}},
      {L"a\\\\\\\"b", {L"a\\\"b"}, {0, 6}},
      {L"\"C:\\dir\\\\\" x", {L"C:\\dir\\", L"x"}, {0, 10, 11, 12}},
      {L"\"a\"\"b c\"", {L"a\"b c"}, {0, 8}},
      {L"\"unterminated x", {L"unterminated x"}, {0, 15}},
      // Runs of quotes, as the runtime's own launcher splits them too.
      {L"\"\"\"a b\"\"\"", {L"\"a b\""}, {0, 9}},
      {L"\"\"\"\"a b\"\"\"\"", {L"\"a", L"b\""}, {0, 5, 6, 11}},
      {L"tail\\", {L"tail\\"}, {0, 5}},
      {L"\u0141\u00F3d\u017A \"\u6587 x\"", {L"\u0141\u00F3d\u017A", L"\u6587 x"}, {0, 4, 5, 10}},
  };
  for (const split_case& c : cases) {
    std::vector<argument_span> spans = split_arguments(c.text);
    ASSERT_EQ(spans.size(), c.values.size()) << show(c.text);
    for (std::size_t i = 0; i < spans.size(); ++i) {
      EXPECT_EQ(spans[i].value, c.values[i]) << show(c.text) << " argument " << i;
      EXPECT_EQ(spans[i].begin, c.bounds[2 * i]) << show(c.text) << " argument " << i;
      EXPECT_EQ(spans[i].end, c.bounds[2 * i + 1]) << show(c.text) << " argument " << i;
    }
  }
}

// A quoted value splits back into exactly that value, one argument; a
// value that needs no quotes is left as it is.
TEST(QuoteArgument, SplitsBackIntoTheSameValue) {
  EXPECT_EQ(quote_argument(L"C:\\PROGRA~1\\X.TXT"), L"C:\\PROGRA~1\\X.TXT");
  EXPECT_EQ(quote_argument(L"C:\\My Docs\\"), L"\"C:\\My Docs\\\\\"");
  for (const wchar_t* value : {L"", L"a", L"a b", L"C:\\dir\\", L"C:\\My Dir\\", L"a\"b", L"a\\\"b", L"\\\\",
                               L"tab\tx", L"\\\\srv\\share\\a b\\\\"}) {
    std::vector<argument_span> spans = split_arguments(quote_argument(value));
    ASSERT_EQ(spans.size(), 1u) << show(value);
    EXPECT_EQ(spans[0].value, value);
  }
}

// Stand-ins: a code page that holds U+0000 to U+00FF (as Latin-1 does), and
// a file system that knows a few files by their short names.
bool latin1(const std::wstring& character) { return character.size() == 1 && character[0] < 0x100; }

std::uint32_t known_short_names(const std::wstring& path, std::wstring& short_path) {
  static const std::map<std::wstring, std::wstring> files = {
      {L"C:\\Docs\\\u0141\u00F3d\u017A.txt", L"C:\\Docs\\ODZ~1.TXT"},
      {L"\u6587.txt", L"6587~1.TXT"},                                         // relative: stays relative
      {L"C:\\Long Name\\\u0141", L"C:\\Long Name\\L~1"},                       // a kept long name with a space
      {L"D:\\\u0141\u00F3d\u017A\\", L"D:\\ODZ~1\\"},                           // a directory, trailing backslash
      {L"C:\\No8dot3\\\u6587", L"C:\\No8dot3\\\u6587"},                        // no short name on the volume
  };
  auto found = files.find(path);
  if (found == files.end()) return ERROR_FILE_NOT_FOUND;
  short_path = found->second;
  return 0;
}

const argument_forms stand_in_forms{latin1, known_short_names};

struct safe_case {
  const char* name;
  const wchar_t* arguments;
  const wchar_t* safe;
};

void PrintTo(const safe_case& c, std::ostream* out) { *out << c.name; }

class AnsiSafeArguments : public testing::TestWithParam<safe_case> {};

// Only the arguments without an exact form change: a file or directory
// that exists becomes its short name, anything else gets "|" for each
// character the code page lacks. Separators and the other arguments stay
// as written.
TEST_P(AnsiSafeArguments, ReplacesOnlyTheArgumentsThatNeedIt) {
  EXPECT_EQ(ansi_safe_arguments(GetParam().arguments, stand_in_forms), GetParam().safe)
      << show(ansi_safe_arguments(GetParam().arguments, stand_in_forms));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AnsiSafeArguments,
    testing::Values(
        safe_case{"AllExactUnchanged", L" \"caf\u00E9 x\"\t\"\" a\\\\\"b c\" ", L" \"caf\u00E9 x\"\t\"\" a\\\\\"b c\" "},
        safe_case{"ExistingFileBecomesItsShortName", L"-v  \"C:\\Docs\\\u0141\u00F3d\u017A.txt\"\t-x ",
                  L"-v  C:\\Docs\\ODZ~1.TXT\t-x "},
        safe_case{"QuotesMadeOfPiecesStillNameTheFile", L"\"C:\\Docs\"\\\u0141\u00F3d\u017A.txt",
                  L"C:\\Docs\\ODZ~1.TXT"},
        safe_case{"RelativeNameStaysRelative", L"\u6587.txt", L"6587~1.TXT"},
        safe_case{"ShortNameWithASpaceIsQuoted", L"C:\\Long\" \"Name\\\u0141", L"\"C:\\Long Name\\L~1\""},
        safe_case{"DirectoryWithTrailingBackslash", L"D:\\\u0141\u00F3d\u017A\\ x", L"D:\\ODZ~1\\ x"},
        safe_case{"NoUsableShortNameIsMarked", L"C:\\No8dot3\\\u6587", L"C:\\No8dot3\\|"},
        safe_case{"OtherArgumentsAreMarkedInPlace", L"--title=\u0141\u00F3d\u017A \"\u6587 \u4E66\" *.txt",
                  L"--title=|\u00F3d| \"| |\" *.txt"},
        safe_case{"QuestionMarkLookalikesNeverBecomeWildcards", L"\uFF1F\uFF0A x", L"|| x"},
        safe_case{"EscapedQuotesKeepTheirMeaning", L"a\\\"\u0141\\\"b", L"a\\\"|\\\"b"},
        safe_case{"SurrogatePairIsOneCharacter", L"\U0001F600.txt", L"|.txt"},
        safe_case{"UnpairedSurrogate", L"x\xD800y \xDC00", L"x|y |"}),
    [](const testing::TestParamInfo<safe_case>& info) { return std::string(info.param.name); });

// With the system's code page (1252 here): the exact text passes byte for
// byte, best-fit look-alikes included as what they are not; a name outside
// the code page that names no file is marked, never "?".
TEST(ForwardedArguments, SystemCodePage) {
  if (::GetACP() != 1252) GTEST_SKIP() << "the cases are written for ANSI code page 1252, this is " << ::GetACP();
  const std::wstring module = L"C:\\App\\launcher.exe";
  EXPECT_EQ(forwarded_arguments(L"\"C:\\App\\launcher.exe\"", module), "");
  EXPECT_EQ(forwarded_arguments(L"launcher.exe  \"caf\u00E9 \u201Cq\u201D.txt\"\t-v ", module),
            "\"caf\xE9 \x93q\x94.txt\"\t-v ");
  // U+FF02, U+FF3C and U+3000 best-fit to '"', '\\' and ' ' in 1252.
  EXPECT_EQ(forwarded_arguments(L"launcher.exe \"D:\\no-such-dir\\\u0141\u00F3d\u017A a.txt\" "
                                L"\u0141\uFF02\uFF3C\u3000\u6587\xD800 -v",
                                module),
            "\"D:\\no-such-dir\\|\xF3" "d| a.txt\" |||||| -v");
}

}  // namespace
