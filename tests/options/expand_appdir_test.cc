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

// Invoked by a bare name from another directory (as a prompt finds it on
// PATH), $APPDIR still names the installation: the launcher takes it from
// its own executable, never from the first token of its command line.
TEST(ExpandAppdir, BareInvocationNameStillNamesTheInstallation) {
  install_layout app(true, L"App", L"launcher_all_options.exe");
  test_support::write_file(app / L"flags.txt", "-splash:$APPDIR\\splash.png \"-Dhome=$APPDIR\"");
  test_support::scratch_directory elsewhere;
  wchar_t previous[MAX_PATH];
  ASSERT_NE(::GetCurrentDirectoryW(MAX_PATH, previous), 0u);
  ASSERT_TRUE(::SetCurrentDirectoryW(elsewhere.path.c_str()));
  // Outputs to NUL: usable handles, so a failure can never wait on a box.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE nul = ::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                             nullptr);
  std::uint32_t status = e2e::run_with_handles(app.launcher, "launcher", nullptr, nul, nul);
  ::CloseHandle(nul);
  ::SetCurrentDirectoryW(previous);

  EXPECT_EQ(status, 0u);
  ASSERT_EQ(app.runs(), 1u);
  const std::string base = test_support::narrow(app.base);
  EXPECT_EQ(app.call(1), app.expected_command("-splash:" + base + "\\splash.png \"-Dhome=" + base + "\""));
}

// Installed below a name outside the ANSI code page, $APPDIR takes the
// narrow form the launch command takes: the base directory's short name,
// which leads to the installation itself.
TEST(ExpandAppdir, NonAnsiBaseDirectoryExpandsToItsShortForm) {
  install_layout app(true, L"\u0141\u00F3d\u017A\\App", L"launcher_all_options.exe");
  test_support::write_file(app / L"flags.txt", "\"-Dhome=$APPDIR\"");
  wchar_t buffer[32768];
  DWORD length = ::GetShortPathNameW(app.base.c_str(), buffer, 32768);
  std::string short_form;
  if (length > 0 && length < 32768) {
    BOOL used_default = FALSE;
    char narrow[32768];
    int size = ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, buffer, static_cast<int>(length), narrow,
                                     sizeof narrow, nullptr, &used_default);
    if (size > 0 && !used_default) short_form.assign(narrow, static_cast<std::size_t>(size));
  }
  if (short_form.empty())
    GTEST_SKIP() << test_support::platform_lacks(
        "8.3 short names", "this volume gives the base directory no short name that the ANSI code page can hold");

  test_support::process_result result = test_support::run_process(L"\"" + (app / L"launcher.exe") + L"\"");

  EXPECT_EQ(result.status, 0u) << result.error;
  ASSERT_EQ(app.runs(), 1u);
  const std::string call = app.call(1);
  EXPECT_NE(call.find(" \"-Dhome=" + short_form + "\" -jar "), std::string::npos) << call;
  EXPECT_EQ(test_support::final_name(test_support::widen(short_form)), app.base);
}

// In code page 932 the second byte of U+8868 is 0x5C, the byte of a
// backslash. A base directory ending in that character is no root: $APPDIR
// is the directory as it is, with no "." after it.
TEST(ExpandAppdirCodePage932, TrailByteOfTheLastCharacterIsNoSeparator) {
  if (::GetACP() != 932) GTEST_SKIP() << "the case is written for ANSI code page 932, this is " << ::GetACP();
  install_layout app(true, L"\u8868", L"launcher_all_options.exe");
  test_support::write_file(app / L"flags.txt", "\"-Dhome=$APPDIR\" -Dx=$APPDIR\\a");
  const std::string base = test_support::narrow(app.base);
  ASSERT_EQ(base.substr(base.size() - 2), "\x95\x5C");

  test_support::process_result result = app.run();

  EXPECT_EQ(result.status, 0u) << result.error;
  ASSERT_EQ(app.runs(), 1u);
  EXPECT_EQ(app.call(1), app.expected_command("\"-Dhome=" + base + "\" -Dx=" + base + "\\a"));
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
