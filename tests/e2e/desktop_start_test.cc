// How the GUI launcher starts the runtime for the desktop: in a console
// that has no window to show or to close, with the pipe and NUL as its
// standard handles; and idle for input once the runtime runs, so that the
// busy cursor of whoever started it ends there.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "install_layout.h"
#include "test_support.h"

namespace {

using e2e::install_layout;

// The runtime of the GUI launcher has no console window, and still the
// standard handles the launcher gave it: output and error on the pipe,
// input from NUL, not from a console. (Wine 8 gives a hidden new console no
// window either way, so there only the handles can tell a fault.)
TEST(DesktopStart, RuntimeConsoleHasNoWindow) {
  install_layout app;
  test_support::process_result result = test_support::run_process("\"" + app.launcher + "\"", app.base);

  ASSERT_EQ(result.status, 0u) << result.error;
  ASSERT_EQ(app.runs(), 1u);
  std::map<std::string, std::string> facts = app.startup(1);
  EXPECT_EQ(facts["stdout"], "pipe");
  EXPECT_EQ(facts["joined"], "yes");
  EXPECT_EQ(facts["stdin"], "char") << "the NUL device";
  EXPECT_EQ(facts["stdin_console"], "no");
  EXPECT_EQ(facts["console_window"], "no");
}

// Whether WaitForInputIdle waits here for a GUI process that never asks for
// a message (keep_desktop.exe sleeps from its start).
bool input_idle_is_waited_for() {
  std::wstring line = L"\"" + test_support::bin_directory() + L"\\keep_desktop.exe\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  if (!::CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child))
    return false;
  ::CloseHandle(child.hThread);
  const DWORD waited = ::WaitForInputIdle(child.hProcess, 1000);
  ::TerminateProcess(child.hProcess, 0);
  ::WaitForSingleObject(child.hProcess, 30000);
  ::CloseHandle(child.hProcess);
  return waited == WAIT_TIMEOUT;
}

// The launcher is idle for input while the runtime still runs: Explorer's
// busy cursor ends with the start instead of after its time-out.
TEST(DesktopStart, LauncherIsIdleOnceTheRuntimeRuns) {
  if (!input_idle_is_waited_for())
    GTEST_SKIP() << test_support::platform_lacks(
        "WaitForInputIdle", "it does not wait for a GUI process that never asks for a message");
  install_layout app;
  app.script("sleep 4000\n");
  test_support::launcher_process launcher(app);
  ASSERT_NE(launcher.process, nullptr);

  EXPECT_EQ(::WaitForInputIdle(launcher.process, 3000), 0u) << "not idle while the runtime runs";
  DWORD still_running = ::WaitForSingleObject(launcher.process, 0);
  EXPECT_EQ(still_running, static_cast<DWORD>(WAIT_TIMEOUT)) << "the runtime had ended already";
  EXPECT_EQ(launcher.wait(), 0u);
}

}  // namespace
