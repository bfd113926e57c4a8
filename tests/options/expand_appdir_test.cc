// The launcher built with expand-appdir on: $APPDIR in flags.txt names the
// installation, whatever the current directory is.
#include <gtest/gtest.h>

#include "install_layout.h"
#include "test_support.h"

namespace {

using e2e::install_layout;

const char* const flags = "-splash:$APPDIR\\splash.png \"-XX:SharedArchiveFile=$APPDIR\\app.jsa\" -Dhome=\"$APPDIR\"";

TEST(ExpandAppdir, NamesTheBaseDirectoryFromAnotherCurrentDirectory) {
  install_layout app(true, L"launcher_all_options.exe");
  test_support::write_file(app / L"flags.txt", flags);
  test_support::scratch_directory elsewhere;

  test_support::process_result result = test_support::run_process("\"" + app.launcher + "\"", elsewhere.path);

  EXPECT_EQ(result.status, 0u);
  EXPECT_EQ(result.error, "");
  ASSERT_EQ(app.runs(), 1u);
  const std::string base = test_support::narrow(app.base);
  EXPECT_EQ(app.call(1), app.expected_command("-splash:" + base + "\\splash.png \"-XX:SharedArchiveFile=" + base +
                                              "\\app.jsa\" -Dhome=\"" + base + "\""));
  EXPECT_EQ(app.startup(1)["cwd"], test_support::narrow(elsewhere.path)) << "the current directory is left alone";
}

// The shipped default passes the text on unchanged, $APPDIR and all.
TEST(ExpandAppdirOff, DefaultLauncherLeavesTheTextAlone) {
  install_layout app;
  test_support::write_file(app / L"flags.txt", flags);
  test_support::process_result result = app.run();
  EXPECT_EQ(result.status, 0u);
  EXPECT_EQ(app.call(1), app.expected_command(flags));
}

}  // namespace
