#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "update_transaction/removal_list.h"

namespace {

std::string show(const std::string& bytes) { return describe_refusal({0, bytes, ""}); }

struct accepted_case {
  std::string bytes;
  std::vector<std::wstring> paths;
};

// Accepted lists give every path once, in order, with '\' between its
// components as written; byte-order mark, line ends and empty lines vanish.
TEST(ParseRemovalList, AcceptsPlainPathsInEitherSeparatorAndLineEnd) {
  const accepted_case cases[] = {
      {"", {}},
      {"\xEF\xBB\xBF", {}},
      {"\n\r\n\n", {}},
      {"app.jar", {L"app.jar"}},
      {"\xEF\xBB\xBF" "lib/old.jar\r\nlib\\gone\n\nplugins/a/b.dll\n", {L"lib\\old.jar", L"lib\\gone", L"plugins\\a\\b.dll"}},
      {"\xC5\x81\xC3\xB3" "d\xC5\xBA.txt", {L"\x0141\x00F3" L"d\x017A.txt"}},          // UTF-8 decoded
      {"\xF0\x9F\x98\x80", {L"\xD83D\xDE00"}},                                         // as a surrogate pair
      {" leading space\n.hidden\n..x\nx..y\n~tmp", {L" leading space", L".hidden", L"..x", L"x..y", L"~tmp"}},
      {"updates\nupdate.old\nmy update\nlib/update\nlib/update.lock\nconsole\nCOM10\nLPT\nnul_x",
       {L"updates", L"update.old", L"my update", L"lib\\update", L"lib\\update.lock", L"console", L"COM10", L"LPT",
        L"nul_x"}},
      {"a\nA/b\n\xC3\xA4", {L"a", L"A\\b", L"\x00E4"}},  // a path below another is no repetition
  };
  for (const accepted_case& c : cases) {
    removal_list list = parse_removal_list(c.bytes);
    EXPECT_FALSE(list.refused) << show(c.bytes) << ": " << describe_refusal(list.refusal);
    EXPECT_EQ(list.paths, c.paths) << show(c.bytes);
  }
}

struct refused_case {
  std::string bytes;
  std::size_t line;
  std::string written;
  std::string reason_part;
};

// One bad line refuses the whole list, naming the line as counted from the
// top (empty lines included), its text as written and why.
TEST(ParseRemovalList, RefusesEveryPathThatCouldLeaveOrAliasTheInstallation) {
  const refused_case cases[] = {
      {"..\\x", 1, "..\\x", "'..'"},
      {"a/../b", 1, "a/../b", "'..'"},
      {"lib/./a", 1, "lib/./a", "'.'"},
      {"ok\n\n.", 3, ".", "'.'"},
      {"\\x", 1, "\\x", "rooted"},
      {"/x", 1, "/x", "rooted"},
      {"\\\\server\\share\\x", 1, "\\\\server\\share\\x", "rooted"},
      {"\\\\?\\C:\\x", 1, "\\\\?\\C:\\x", "rooted"},
      {"C:x", 1, "C:x", "drive"},
      {"c:\\x", 1, "c:\\x", "drive"},
      {"lib\\C:x", 1, "lib\\C:x", "':'"},
      {"app.jar:evil", 1, "app.jar:evil", "':'"},
      {"app.jar::$DATA", 1, "app.jar::$DATA", "':'"},
      {"a\\\\b", 1, "a\\\\b", "empty component"},
      {"a//b", 1, "a//b", "empty component"},
      {"lib/", 1, "lib/", "empty component"},
      {"lib.", 1, "lib.", "dot or a space"},
      {"lib \\x", 1, "lib \\x", "dot or a space"},
      {"x/a.jar...", 1, "x/a.jar...", "dot or a space"},
      {"a<b", 1, "a<b", "names cannot hold"},
      {"a>b", 1, "a>b", "names cannot hold"},
      {"a\"b", 1, "a\"b", "names cannot hold"},
      {"a|b", 1, "a|b", "names cannot hold"},
      {"a?b", 1, "a?b", "names cannot hold"},
      {"lib/*", 1, "lib/*", "names cannot hold"},
      {"a\tb", 1, "a\tb", "names cannot hold"},
      {"a\rb", 1, "a\rb", "names cannot hold"},
      {"a\r", 1, "a\r", "names cannot hold"},  // a CR with no LF after it is no line end
      {std::string("a\0b", 3), 1, std::string("a\0b", 3), "NUL"},
      {"\xC3", 1, "\xC3", "UTF-8"},                    // truncated
      {"\xC0\xAF", 1, "\xC0\xAF", "UTF-8"},            // overlong '/'
      {"\xE0\x80\xAE", 1, "\xE0\x80\xAE", "UTF-8"},    // overlong '.'
      {"\xED\xA0\x80", 1, "\xED\xA0\x80", "UTF-8"},    // an encoded surrogate
      {"\xF4\x90\x80\x80", 1, "\xF4\x90\x80\x80", "UTF-8"},  // above U+10FFFF
      {"\xFF", 1, "\xFF", "UTF-8"},
      {"x\xEF\xBB\xBF\n\xEF\xBB\xBF" "a\\..", 2, "\xEF\xBB\xBF" "a\\..", "'..'"},  // only a leading mark is skipped
      {"CON", 1, "CON", "device"},
      {"lib/nul", 1, "lib/nul", "device"},
      {"Aux.txt", 1, "Aux.txt", "device"},
      {"prn.tar.gz", 1, "prn.tar.gz", "device"},
      {"NUL .txt", 1, "NUL .txt", "device"},
      {"com1", 1, "com1", "device"},
      {"LPT9.log", 1, "LPT9.log", "device"},
      {"COM0", 1, "COM0", "device"},
      {"com\xC2\xB9", 1, "com\xC2\xB9", "device"},  // superscript one
      {"LPT\xC2\xB3.x", 1, "LPT\xC2\xB3.x", "device"},
      {"conin$", 1, "conin$", "device"},
      {"CONOUT$.txt", 1, "CONOUT$.txt", "device"},
      {"CON.d/x", 1, "CON.d/x", "device"},
      {"update", 1, "update", "control file"},
      {"Update/app.jar", 1, "Update/app.jar", "control file"},
      {"UPDATE.JOURNAL", 1, "UPDATE.JOURNAL", "control file"},
      {"update.backup\\lib", 1, "update.backup\\lib", "control file"},
      {"update.Lock", 1, "update.Lock", "control file"},
      {"update.outcome", 1, "update.outcome", "control file"},
      {"update.Probation", 1, "update.Probation", "control file"},
      {"update.probat\xC4\xB1on", 1, "update.probat\xC4\xB1on", "control file"},  // dotless i
      {"update.confirmed/x", 1, "update.confirmed/x", "control file"},
      {"update.lock.", 1, "update.lock.", "dot or a space"},
      {"update ", 1, "update ", "dot or a space"},
      {"UPDATE~1.JOU", 1, "UPDATE~1.JOU", "short name"},
      {"up3F2A~1.BAC/x", 1, "up3F2A~1.BAC/x", "short name"},
      {"a\nb\na", 3, "a", "listed before"},
      {"lib/x.jar\nLIB\\X.JAR", 2, "LIB\\X.JAR", "listed before"},
      {"\xC3\xA4.txt\n\xC3\x84.txt", 2, "\xC3\x84.txt", "listed before"},      // ä and Ä
      {"\xD0\xB4\n\xD0\x94", 2, "\xD0\x94", "listed before"},                  // Cyrillic д and Д
      {"\xCF\x83\n\xCF\x82\n", 2, "\xCF\x82", "listed before"},                // σ and final ς
      {std::string(256, 'a'), 1, std::string(256, 'a'), "255"},
  };
  for (const refused_case& c : cases) {
    removal_list list = parse_removal_list(c.bytes);
    ASSERT_TRUE(list.refused) << show(c.bytes);
    EXPECT_TRUE(list.paths.empty()) << show(c.bytes);
    EXPECT_EQ(list.refusal.line, c.line) << show(c.bytes);
    EXPECT_EQ(list.refusal.written, c.written) << show(c.bytes);
    EXPECT_NE(list.refusal.reason.find(c.reason_part), std::string::npos)
        << show(c.bytes) << " gave " << list.refusal.reason;
  }
}

// A name of 255 units is the longest a component may be, counted in UTF-16.
TEST(ParseRemovalList, CountsComponentLengthInUtf16Units) {
  std::string longest;
  for (int i = 0; i < 255; ++i) longest += "\xC3\xA4";  // 510 bytes, 255 units
  EXPECT_FALSE(parse_removal_list(longest).refused);
  EXPECT_TRUE(parse_removal_list(longest + "a").refused);
}

// The report line keeps the written text on one line whatever it holds.
TEST(DescribeRefusal, EscapesWhatWouldBreakTheLine) {
  EXPECT_EQ(describe_refusal({7, "a\r\"\xFF\\b", "why"}), "line 7 \"a\\x0D\\x22\\xFF\\b\": why");
}

}  // namespace
