// The launcher built with expand-appdir on: $APPDIR in flags.txt names the
// installation, whatever the current directory is.
#include <gtest/gtest.h>

#include "install_layout.h"
#include "test_support.h"

namespace {

using e2e::install_layout;

const char* const flags = "-splash:$APPDIR\\splash.png \"-XX:SharedArchiveFile=$APPDIR\\app.jsa\" -Dhome=\"$APPDIR\"";

TEST(ExpandAppdir, NamesTheBaseDirectoryFromAnotherCurrentDirectory) {
  install_layout app(true, L"App", L"launcher_all_options.exe");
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

// Invoked by a bare name that names no file, the launcher's layout paths
// are relative to the current directory, and $APPDIR is "." there, never
// an empty text that would turn "$APPDIR\x" into a path from the drive root.
TEST(ExpandAppdir, BareInvocationNameGivesTheCurrentDirectory) {
  install_layout app(true, L"App", L"launcher_all_options.exe");
  test_support::write_file(app / L"flags.txt", "-splash:$APPDIR\\splash.png \"-Dhome=$APPDIR\"");
  wchar_t previous[MAX_PATH];
  ASSERT_NE(::GetCurrentDirectoryW(MAX_PATH, previous), 0u);
  ASSERT_TRUE(::SetCurrentDirectoryW(app.base.c_str()));
  // Outputs to NUL: usable handles, so a failure can never wait on a box.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE nul = ::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                             nullptr);
  std::uint32_t status = e2e::run_with_handles(app.launcher, "launcher", nullptr, nul, nul);
  ::CloseHandle(nul);
  ::SetCurrentDirectoryW(previous);

  EXPECT_EQ(status, 0u);
  ASSERT_EQ(app.runs(), 1u);
  EXPECT_EQ(app.call(1), "\"runtime\\bin\\java.exe\" -splash:.\\splash.png \"-Dhome=.\" -jar \"app.jar\"");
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
