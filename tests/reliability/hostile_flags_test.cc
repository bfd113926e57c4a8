// A hostile runtime options file: megabytes of text, every byte value, a
// lone Ctrl-Z, nothing but carriage returns. The launcher passes exactly
// the decoded text on, or, when the platform refuses the command line as
// too long, ends with status 1 and a report; it never crashes.
#include <gtest/gtest.h>

#include "reliability_fixture.h"

namespace reliability {
namespace {

// Text-mode reading as the options file gets it: CR LF arrives as LF, the
// first Ctrl-Z ends the text.
std::string text_mode_decoded(const std::string& bytes) {
  std::string text;
  for (std::size_t i = 0; i < bytes.size() && bytes[i] != '\x1A'; ++i)
    if (!(bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')) text += bytes[i];
  return text;
}

std::string every_byte_but_ctrl_z() {
  std::string bytes;
  for (int round = 0; round < 8; ++round)
    for (int value = 1; value < 256; ++value)
      if (value != 0x1A) bytes += static_cast<char>(value);
  return bytes;
}

std::string repeated(const std::string& piece, std::size_t size) {
  std::string text;
  while (text.size() < size) text += piece;
  return text;
}

// The platform's limit for a command line, with its terminating NUL.
constexpr std::size_t command_line_limit = 32767;

struct flags_case {
  const char* name;
  std::string (*bytes)(const installation&);
  bool may_be_refused;  // too long for the platform's command line
};

// The options that make the launch command exactly `length` characters.
std::string options_for_length(const installation& install, std::size_t length) {
  return std::string(length - install.expected_command("").size(), 'x');
}

const flags_case flags_cases[] = {
    {"MegabytesOfOptions", [](const installation&) { return repeated("-Dproperty=value ", 4 << 20); }, true},
    {"LongestCommandLineThePlatformTakes",
     [](const installation& install) { return options_for_length(install, command_line_limit - 1); }, false},
    {"OneCharacterLonger",
     [](const installation& install) { return options_for_length(install, command_line_limit); }, true},
    {"EveryByteButCtrlZ", [](const installation&) { return every_byte_but_ctrl_z(); }, false},
    {"NulByteInside", [](const installation&) { return std::string("-Da=1\0-Db=2", 11); }, false},
    {"SingleCtrlZ", [](const installation&) { return std::string("\x1A"); }, false},
    {"CtrlZBeforeMegabytes", [](const installation&) { return "\x1A" + repeated("-Dx ", 4 << 20); }, false},
    {"OnlyCarriageReturns", [](const installation&) { return std::string(4096, '\r'); }, false},
};

// Whether the platform refuses a command line of megabytes, as Windows
// documents. Wine 8 starts the process instead, with the length cut to 16
// bits (4 MiB + 126 characters arrive as 126).
bool platform_refuses_overlong_command_lines() {
  std::string line = "\"" + test_support::narrow(test_support::bin_directory() + L"\\stand_in_java.exe") + "\" " +
                     std::string(4 << 20, 'x');
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  if (!::CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr, &startup,
                        &child))
    return true;
  ::TerminateProcess(child.hProcess, 0);
  ::CloseHandle(child.hThread);
  ::CloseHandle(child.hProcess);
  return false;
}

// Names the case in test output instead of dumping its bytes.
void PrintTo(const flags_case& c, std::ostream* out) { *out << c.name; }

class HostileFlags : public testing::TestWithParam<flags_case> {};

// The stand-in records the command line it got: exactly the launch command
// with the decoded options (up to a NUL, where the platform's command line
// ends), or nothing at all with status 1 when the platform refused it.
TEST_P(HostileFlags, PassExactlyOrFailWithStatusOne) {
  const flags_case& c = GetParam();
  installation install;
  const std::string bytes = c.bytes(install);
  put_file(install / L"flags.txt", bytes);
  std::string command = install.expected_command(text_mode_decoded(bytes));
  command = command.substr(0, command.find('\0'));

  std::string error;
  std::uint32_t status = run_launcher(install, nullptr, &error);
  if (c.may_be_refused && command.size() >= 65536 && !platform_refuses_overlong_command_lines()) {
    EXPECT_TRUE(status == 0 || status == 1) << "the launcher must not crash: status " << status;
    GTEST_SKIP() << test_support::platform_lacks(
        "refusal of overlong command lines",
        "this platform starts a process with a command line of megabytes instead of refusing it, and cuts it "
        "(Wine 8 keeps its length modulo 64 KiB), so the exact command cannot be checked");
  }
  if (c.may_be_refused && status == 1 && install.runs() == 0) {
    EXPECT_EQ(error.rfind("launcher: start ", 0), 0u) << error.substr(0, 200);
    std::cout << "refused by the platform: ..." << error.substr(error.rfind(": ("), 80);
    return;
  }
  // The report's head names the step, its tail the system error.
  EXPECT_EQ(status, 0u) << error.substr(0, 120) << " ... " << error.substr(error.size() > 120 ? error.size() - 120 : 0);
  ASSERT_EQ(install.runs(), 1u);
  std::string call = install.call(1);
  EXPECT_EQ(call.size(), command.size());
  EXPECT_TRUE(call == command) << "the command line differs from the launch command";
  if (c.may_be_refused) std::cout << "the platform took a command line of " << call.size() << " characters\n";
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileFlags, testing::ValuesIn(flags_cases),
                         [](const testing::TestParamInfo<flags_case>& info) { return info.param.name; });

}  // namespace
}  // namespace reliability
