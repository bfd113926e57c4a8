// The runtime reads end of input at once from its standard input, whoever
// started the launcher: never the launcher's own input, and never a console
// that nobody types into (Windows 8 and later put a new console's input
// where a console program was given a NULL one; System.in would then block
// forever).
#include <windows.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "install_layout.h"
#include "test_support.h"

namespace {

using e2e::install_layout;

struct input_case {
  const char* name;
  const wchar_t* launcher_file;  // in the bin folder
  bool parent_has_console;
};

void PrintTo(const input_case& c, std::ostream* out) { *out << c.name; }

class StandardInput : public testing::TestWithParam<input_case> {};

// The launcher is started by a parent with or without a console, with a
// pipe as its own standard input that holds bytes and stays open; the
// runtime reads once, with a bound, and must see end of input.
TEST_P(StandardInput, RuntimeReadsEndOfInput) {
  const input_case& c = GetParam();
  install_layout app(true, L"App", c.launcher_file);
  app.script("input input.txt 5000\nexit 7\n");
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE input_read = nullptr, input_write = nullptr;
  ASSERT_TRUE(::CreatePipe(&input_read, &input_write, &inherit, 0));
  ASSERT_TRUE(::SetHandleInformation(input_write, HANDLE_FLAG_INHERIT, 0));
  DWORD written = 0;
  ASSERT_TRUE(::WriteFile(input_write, "typed\n", 6, &written, nullptr));
  test_support::scratch_directory files;
  HANDLE output = ::CreateFileW((files / L"output.txt").c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(output, INVALID_HANDLE_VALUE);

  const std::string parent = test_support::narrow(test_support::bin_directory() + L"\\stand_in_parent.exe");
  const std::string command = "\"" + parent + "\" " + (c.parent_has_console ? "console" : "no-console") + " \"" +
                              app.launcher + "\"";
  // CREATE_NO_WINDOW: a console without a window; DETACHED_PROCESS: none.
  std::uint32_t status = e2e::run_with_handles("", command, input_read, output, output,
                                               c.parent_has_console ? CREATE_NO_WINDOW : DETACHED_PROCESS, 60000);
  ::CloseHandle(output);
  ::CloseHandle(input_read);
  ::CloseHandle(input_write);

  ASSERT_NE(status, 0xC0C0u) << "the parent's console is not as the case needs";
  EXPECT_EQ(status, 7u) << test_support::read_file(files / L"output.txt");
  ASSERT_EQ(app.runs(), 1u);
  EXPECT_EQ(test_support::read_file(app / L"input.txt"), "end")
      << "stdin=" << app.startup(1)["stdin"] << " in the runtime";
}

const input_case input_cases[] = {
    {"GuiFromParentWithoutConsole", LAUNCHER_FILE_NAME, false},
    {"GuiFromParentWithConsole", LAUNCHER_FILE_NAME, true},
#ifdef LAUNCHER_CONSOLE_FILE_NAME
    {"ConsoleVariantFromParentWithConsole", LAUNCHER_CONSOLE_FILE_NAME, true},
#endif
};

INSTANTIATE_TEST_SUITE_P(Launchers, StandardInput, testing::ValuesIn(input_cases),
                         [](const testing::TestParamInfo<input_case>& info) { return std::string(info.param.name); });

}  // namespace
