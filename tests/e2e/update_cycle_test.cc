// The built launcher completes the application's self-update: on status 69
// it merges the staging directory into the installation and starts the
// application again with the same launch command, and a failed merge stops
// it with nothing lost.
#include <gtest/gtest.h>

#include "install_layout.h"
#include "launch/exit_status.h"
#include "test_support.h"

namespace {

using e2e::install_layout;
using test_support::directory_exists;
using test_support::file_exists;
using test_support::read_file;
using test_support::write_file;

// A staged update replaces and adds files (creating missing directories),
// the staging directory goes, and the restart carries the launch command
// built at start-up, even though the update replaced flags.txt: the new
// options take effect at the next start of the launcher.
TEST(UpdateCycle, MergesStagedFilesAndRestartsWithTheSameCommand) {
  install_layout app;
  write_file(app / L"flags.txt", "-Dversion=1");
  write_file(app / L"lib\\core.jar", "old core");
  write_file(app / L"keep.txt", "untouched");
  app.script(1,
             "out first\\n\n"
             "stage lib\\core.jar new core\n"
             "stage lib\\deep\\er\\extra.jar extra\n"
             "stage flags.txt -Dversion=2\n"
             "exit 69\n");
  app.script(2, "cat lib\\core.jar\nexit 0\n");

  test_support::process_result result = app.run();

  EXPECT_EQ(result.status, 0u);
  EXPECT_EQ(result.output, "first\r\nnew core") << "the second run sees the merged file";
  EXPECT_EQ(read_file(app / L"lib\\core.jar"), "new core");
  EXPECT_EQ(read_file(app / L"lib\\deep\\er\\extra.jar"), "extra");
  EXPECT_EQ(read_file(app / L"keep.txt"), "untouched");
  EXPECT_EQ(read_file(app / L"flags.txt"), "-Dversion=2");
  EXPECT_FALSE(directory_exists(app / L"update"));
  ASSERT_EQ(app.runs(), 2u);
  EXPECT_EQ(app.call(1), app.expected_command("-Dversion=1"));
  EXPECT_EQ(app.call(2), app.call(1));

  ASSERT_EQ(app.run().status, 0u);
  ASSERT_EQ(app.runs(), 3u);
  EXPECT_EQ(app.call(3), app.expected_command("-Dversion=2"));
}

// Below names outside the ANSI code page, started as Explorer starts it
// (CreateProcessW), the update lands in the launcher's own installation and
// nowhere else: not in a sibling named as the best-fit form of the path
// ("Lódz" for "Łódź" in code page 1252), whose own staged update stays.
TEST(UpdateCycle, MergesIntoAnInstallationOutsideTheAnsiCodePage) {
  install_layout app(true, L"\u0141\u00F3d\u017A\\App");
  const std::wstring decoy = test_support::widen(test_support::narrow(app.base));
  const bool has_decoy = decoy != app.base && decoy.find(L'?') == std::wstring::npos;
  if (has_decoy) write_file(decoy + L"\\update\\app.jar", "decoy update");
  write_file(app / L"lib\\core.jar", "old core");
  app.script(1, "stage lib\\core.jar new core\nexit 69\n");
  app.script(2, "cat lib\\core.jar\nexit 0\n");

  test_support::process_result result = test_support::run_process(L"\"" + (app / L"launcher.exe") + L"\"");

  EXPECT_EQ(result.status, 0u) << result.error;
  EXPECT_EQ(result.output, "new core");
  EXPECT_EQ(read_file(app / L"lib\\core.jar"), "new core");
  EXPECT_FALSE(directory_exists(app / L"update"));
  EXPECT_EQ(app.runs(), 2u);
  if (has_decoy) {
    EXPECT_TRUE(file_exists(decoy + L"\\update\\app.jar")) << "the best-fit sibling's update was merged";
  }
}

// Two update requests in a row, each with an update staged: two merges,
// three runs of one identical command line, the third run's status.
TEST(UpdateCycle, TwoUpdatesInARowGiveThreeIdenticalRuns) {
  install_layout app;
  app.script(1, "stage version.txt 2\nexit 69\n");
  app.script(2, "stage version.txt 3\nexit 69\n");
  app.script(3, "exit 70\n");

  test_support::process_result result = app.run();

  EXPECT_EQ(result.status, 70u);
  EXPECT_EQ(read_file(app / L"version.txt"), "3");
  EXPECT_FALSE(directory_exists(app / L"update"));
  ASSERT_EQ(app.runs(), 3u);
  EXPECT_EQ(app.call(1), app.expected_command(""));
  EXPECT_EQ(app.call(2), app.call(1));
  EXPECT_EQ(app.call(3), app.call(1));
}

struct request_case {
  const char* name;
  const char* first_run;  // the stand-in's script for run 1
  std::uint32_t status;   // the launcher's status
  unsigned runs;          // how many runs the stand-in counts
};

void PrintTo(const request_case& c, std::ostream* out) { *out << c.name; }

class UpdateRequest : public testing::TestWithParam<request_case> {};

// What an update request with no file staged leads to: with no directory
// at the staging path the launcher ends with 0, not 69, and leaves what
// stands there; an empty staging directory is an update that restarts.
TEST_P(UpdateRequest, EndsOrRestarts) {
  const request_case& c = GetParam();
  install_layout app;
  app.script(1, c.first_run);
  app.script(2, "exit 5\n");

  test_support::process_result result = app.run();

  EXPECT_EQ(result.status, c.status);
  EXPECT_EQ(result.error, "");
  EXPECT_EQ(app.runs(), c.runs);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UpdateRequest,
    testing::Values(request_case{"NothingStaged", "exit 69\n", 0, 1},
                    request_case{"EmptyStagingDirectory", "mkdir update\nexit 69\n", 5, 2}),
    [](const testing::TestParamInfo<request_case>& info) { return std::string(info.param.name); });

// A file named "update" in the base directory is not a staging directory:
// it stays as it is.
TEST(UpdateRequest, FileNamedUpdateIsLeftAlone) {
  install_layout app;
  app.script(1, "write update not staged\nexit 69\n");
  app.script(2, "exit 5\n");
  EXPECT_EQ(app.run().status, 0u);
  EXPECT_EQ(app.runs(), 1u);
  EXPECT_EQ(read_file(app / L"update"), "not staged");
}

// A staged tree of empty directories is an update: it restarts the
// application, leaves no trace in the installation and is removed.
TEST(UpdateRequest, StagedEmptyDirectoriesRestartButAreNotCreated) {
  install_layout app;
  app.script(1, "mkdir update\\a\\b\nexit 69\n");
  app.script(2, "exit 5\n");
  EXPECT_EQ(app.run().status, 5u);
  EXPECT_EQ(app.runs(), 2u);
  EXPECT_FALSE(directory_exists(app / L"a"));
  EXPECT_FALSE(directory_exists(app / L"update"));
}

// Hidden, system and read-only staged files are merged like any other,
// and the staging tree, read-only entries and all, is removed.
TEST(UpdateCycle, HiddenSystemAndReadOnlyFilesAreMerged) {
  install_layout app;
  write_file(app / L"r.txt", "old");
  app.script(1,
             "stage h.txt hidden\n"
             "stage s.txt system\n"
             "stage r.txt read-only\n"
             "stage sub\\hsr.txt all three\n"
             "attrib update\\h.txt h\n"
             "attrib update\\s.txt s\n"
             "attrib update\\r.txt r\n"
             "attrib update\\sub\\hsr.txt hsr\n"
             "exit 69\n");
  app.script(2, "exit 0\n");

  test_support::process_result result = app.run();

  EXPECT_EQ(result.status, 0u);
  EXPECT_EQ(result.error, "");
  EXPECT_EQ(read_file(app / L"h.txt"), "hidden");
  EXPECT_EQ(read_file(app / L"s.txt"), "system");
  EXPECT_EQ(read_file(app / L"r.txt"), "read-only");
  EXPECT_EQ(read_file(app / L"sub\\hsr.txt"), "all three");
  EXPECT_FALSE(directory_exists(app / L"update"));
  EXPECT_EQ(app.runs(), 2u);
}

struct failure_case {
  const char* name;
  const char* install_directory;  // a directory made in the installation, or ""
  const char* install_file;       // a file made in the installation, or ""
  bool hold_open;                 // the test holds install_file open, without delete sharing
  const char* staged;             // the staged file that cannot be merged
  const char* step;               // the step the report names
  const char* reported_path;      // the path the report names, below the base
  const char* reported_other;     // the second path it names (a move's destination), or ""
};

void PrintTo(const failure_case& c, std::ostream* out) { *out << c.name; }

class UpdateFailure : public testing::TestWithParam<failure_case> {};

// A staged file that cannot be put in place stops the launcher at once
// with the unrecoverable-error status and a report of the step, the paths
// and the error code on standard error: no further run, and every staged
// file is either in place or still staged.
TEST_P(UpdateFailure, StopsWithAReportAndLosesNothing) {
  const failure_case& c = GetParam();
  install_layout app;
  if (*c.install_directory) write_file(app / test_support::widen(c.install_directory) + L"\\inside.txt", "inside");
  if (*c.install_file) write_file(app / test_support::widen(c.install_file), "installed");
  HANDLE held = INVALID_HANDLE_VALUE;
  if (c.hold_open) {
    held = ::CreateFileW((app / test_support::widen(c.install_file)).c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
  }
  app.script(1, std::string("out before\\n\nstage a.txt a\nstage ") + c.staged +
                    " staged\nstage z\\z.txt z\nexit 69\n");
  app.script(2, "exit 0\n");

  test_support::process_result result = app.run();
  if (held != INVALID_HANDLE_VALUE) ::CloseHandle(held);

  EXPECT_EQ(result.status, unrecoverable_error_status);
  EXPECT_EQ(result.output, "before\r\n") << "what was relayed is written out, and nothing else";
  EXPECT_NE(result.error.find(c.step), std::string::npos) << result.error;
  std::string paths = test_support::narrow(app / test_support::widen(c.reported_path));
  if (*c.reported_other) paths += " -> " + test_support::narrow(app / test_support::widen(c.reported_other));
  EXPECT_NE(result.error.find(paths), std::string::npos) << result.error;
  EXPECT_NE(result.error.find(": ("), std::string::npos) << "the system error code: " << result.error;
  EXPECT_EQ(result.error.find(": (0)"), std::string::npos) << result.error;
  EXPECT_EQ(app.runs(), 1u) << "no further run after a failed merge";

  std::wstring staged = test_support::widen(c.staged);
  EXPECT_EQ(read_file(app / (L"update\\" + staged)), "staged");
  for (const wchar_t* other : {L"a.txt", L"z\\z.txt"}) {
    bool moved = file_exists(app / other);
    bool still_staged = file_exists(app / (std::wstring(L"update\\") + other));
    EXPECT_NE(moved, still_staged) << test_support::narrow(other) << " is in exactly one place";
  }
  if (*c.install_file) {
    EXPECT_EQ(read_file(app / test_support::widen(c.install_file)), "installed");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UpdateFailure,
    testing::Values(failure_case{"DestinationIsDirectory", "dest.txt", "", false, "dest.txt", "move", "update\\dest.txt",
                                 "dest.txt"},
                    failure_case{"ParentIsFile", "", "sub", false, "sub\\f.txt", "create directory", "sub", ""},
                    failure_case{"DestinationHeldOpen", "", "busy.txt", true, "busy.txt", "move", "update\\busy.txt",
                                 "busy.txt"}),
    [](const testing::TestParamInfo<failure_case>& info) { return std::string(info.param.name); });

}  // namespace
