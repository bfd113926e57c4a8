// Hostile removal lists, run through the option-on launcher as a user's
// start would: each refuses the whole update before anything moves, so the
// installation and the staged update stay exactly as they were, the
// application does not start, and of the launcher's control files only the
// lock and the outcome record exist, the record naming the refused line.
#include <gtest/gtest.h>

#include <string>

#include "launch/exit_status.h"
#include "transactional_fixture.h"

namespace {

using transactional::installation;

const transactional::update_fixture& replace_add_remove() { return transactional::fixtures()[0]; }

// The first line a program wrote, without its line end.
std::string first_line(const std::string& text) {
  std::string line = text.substr(0, text.find('\n'));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// What the refusal must leave: everything as it was, the report and the
// record naming `expected` (the refused line, or the link), and the old
// installation started, as after any failed attempt at a plain start.
void expect_refused_with_nothing_changed(const installation& install, const std::string& old,
                                         const test_support::process_result& start, const std::string& expected,
                                         const std::string& name) {
  EXPECT_EQ(start.status, 0u) << name << ": " << start.error;
  EXPECT_NE(start.error.find("refuse removal list"), std::string::npos) << name << ": " << start.error;
  EXPECT_NE(start.error.find(expected), std::string::npos) << name << ": " << start.error;
  EXPECT_EQ(install.layout.runs(), 1u) << name;
  EXPECT_EQ(install.seen(), old) << name;
  EXPECT_EQ(install.leftovers(), std::vector<std::string>{"update"}) << name;
  EXPECT_FALSE(test_support::file_exists(install / L"update.outcome.new")) << name;
  const std::string outcome = test_support::read_file(install / L"update.outcome");
  EXPECT_EQ(outcome, "launcher-update-outcome 1\nresult=rolled-back\nupdate=test-app 2.0 7\nattempts=1\nreason=" +
                         first_line(start.error) + "\n")
      << name;
}

struct hostile_list {
  const char* name;
  std::string bytes;     // update\.remove; its first line is always a fine one
  std::string expected;  // in the report: the refused line as described
};

TEST(RemovalRefusal, HostileListsChangeNothing) {
  const std::string fine = "docs/readme.txt\n";
  const hostile_list cases[] = {
      {"ClimbsOut", fine + "..\\..\\victim.txt\n", "line 2 \"..\\..\\victim.txt\""},
      {"ClimbsOutAndBack", fine + "plugins\\..\\keep.txt\n", "line 2"},
      {"Dot", fine + "./keep.txt\n", "line 2"},
      {"Rooted", fine + "\\Windows\\win.ini\n", "line 2"},
      {"Server", fine + "\\\\server\\share\\x\n", "line 2"},
      {"LongPathPrefix", fine + "\\\\?\\C:\\x\n", "line 2"},
      {"Drive", fine + "C:\\x\n", "line 2"},
      {"DriveRelative", fine + "C:x\n", "line 2"},
      {"Stream", fine + "keep.txt:hidden\n", "line 2"},
      {"Device", fine + "lib\\NUL.txt\n", "line 2"},
      {"DeviceSuperscript", fine + "COM\xC2\xB9\n", "line 2"},
      {"TrailingDot", fine + "keep.txt.\n", "line 2"},
      {"TrailingSpace", fine + "lib /a.jar\n", "line 2"},
      {"Wildcard", fine + "lib\\*\n", "line 2"},
      {"ControlCharacter", fine + "lib\\a\x01.jar\n", "line 2 \"lib\\a\\x01.jar\""},
      {"InvalidUtf8", fine + "lib\\\xC3(.jar\n", "line 2"},
      {"NulByte", fine + std::string("keep.txt\0x", 10) + "\n", "line 2"},
      {"EmptyComponent", fine + "lib\\\\a.jar\n", "line 2"},
      {"ListedTwice", fine + "PLUGINS/old\nplugins\\OLD\n", "line 3"},
      {"StagingDirectory", fine + "Update\\app.jar\n", "line 2"},
      {"Journal", fine + "update.journal\n", "line 2"},
      {"Backup", fine + "update.backup\\lib\n", "line 2"},
      {"Lock", fine + "UPDATE.LOCK\n", "line 2"},
      {"Outcome", fine + "update.outcome\n", "line 2"},
      {"ShortName", fine + "UPDATE~1.JOU\n", "line 2"},
      {"AfterEmptyLinesAndCrLf", "\xEF\xBB\xBF" + fine + "\r\n\r\n..\r\n", "line 4"},
  };
  for (const hostile_list& c : cases) {
    installation install(replace_add_remove());
    test_support::write_file(install / L"update\\.remove", c.bytes);
    const std::string old = install.manifest();
    test_support::process_result start = install.run(L"start.exe");
    expect_refused_with_nothing_changed(install, old, start, c.expected, c.name);
  }
}

// A listed path through a junction to a folder outside the installation is
// refused, and the folder keeps its files; the junction itself, listed as
// the last component, would be removed as a link.
TEST(RemovalRefusal, APathThroughAJunctionChangesNothing) {
  if (!test_support::junctions_supported()) GTEST_SKIP() << test_support::junctions_unsupported_reason;
  test_support::scratch_directory outside;
  test_support::write_file(outside / L"precious.txt", "keep me");
  installation install(replace_add_remove());
  ASSERT_EQ(test_support::create_junction(install / L"lib\\linked", outside.path), 0u);
  test_support::write_file(install / L"update\\.remove", "docs/readme.txt\nLIB\\linked\\precious.txt\n");
  const std::string old = install.manifest();
  test_support::process_result start = install.run(L"start.exe");
  expect_refused_with_nothing_changed(install, old, start, "link", "junction");
  EXPECT_EQ(test_support::read_file(outside / L"precious.txt"), "keep me");
}

}  // namespace
