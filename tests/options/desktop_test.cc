// The options that make the application one of the desktop's own: with an
// application id, every run of the runtime starts with it as its
// AppUserModelID (STARTF_TITLEISAPPID, lpTitle). (A launcher without one
// starts it as before: tests/e2e/launch_test.cc checks its flags.)
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "install_layout.h"
#include "test_support.h"

namespace {

using e2e::install_layout;

const wchar_t* const all_options = L"launcher_all_options.exe";
const char* const all_options_id = "Example.Launcher.AllOptions";
constexpr unsigned long title_is_app_id = 0x1000;  // STARTF_TITLEISAPPID

unsigned long startup_flags(const install_layout& app, unsigned run) {
  return std::strtoul(app.startup(run)["flags"].c_str(), nullptr, 16);
}

// The runtime starts with the id, and the system gives it to the process as
// its explicit AppUserModelID, which the taskbar groups by.
TEST(AppId, TheRuntimeStartsWithIt) {
  install_layout app(true, L"App", all_options);
  app.script("app-id app-id.txt\n");

  test_support::process_result result = app.run();

  EXPECT_EQ(result.status, 0u) << result.error;
  ASSERT_EQ(app.runs(), 1u);
  EXPECT_EQ(startup_flags(app, 1), 0x101ul | title_is_app_id)
      << "STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW | STARTF_TITLEISAPPID";
  EXPECT_EQ(app.startup(1)["title"], all_options_id);
  const std::string answer = test_support::read_file(app / L"app-id.txt");
  if (answer == "missing" || answer == "error 0x80004001")
    GTEST_SKIP() << test_support::platform_lacks("GetCurrentProcessExplicitAppUserModelID",
                                                 "it answers " + answer + " (Wine 8: E_NOTIMPL)");
  EXPECT_EQ(answer, std::string("id ") + all_options_id);
}

}  // namespace
