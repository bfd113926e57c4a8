// The console variant is the shipped launcher built for the console
// subsystem, and nothing else: the same install layout gives the same
// output bytes, the same standard error and the same status.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "test_support.h"

namespace {

using test_support::narrow;
using test_support::widen;

const std::wstring gui_name = widen(GUI_LAUNCHER_NAME) + L".exe";
const std::wstring console_name = widen(CONSOLE_LAUNCHER_NAME) + L".exe";

// The subsystem field of a PE file's optional header.
WORD subsystem_of(const std::wstring& path) {
  std::string image = test_support::read_file(path);
  if (image.size() < 0x40) return 0;
  std::uint32_t header = *reinterpret_cast<const std::uint32_t*>(image.data() + 0x3C);
  std::size_t field = header + 4 + sizeof(IMAGE_FILE_HEADER) + offsetof(IMAGE_OPTIONAL_HEADER64, Subsystem);
  if (image.size() < field + 2 || image.compare(header, 4, std::string("PE\0\0", 4)) != 0) return 0;
  return *reinterpret_cast<const WORD*>(image.data() + field);
}

// Proves the default build stays the GUI-subsystem one (no console opens
// when it starts) and the variant is the console-subsystem one.
TEST(ConsoleVariant, SubsystemsDiffer) {
  EXPECT_EQ(subsystem_of(test_support::bin_directory() + L"\\" + gui_name), IMAGE_SUBSYSTEM_WINDOWS_GUI);
  EXPECT_EQ(subsystem_of(test_support::bin_directory() + L"\\" + console_name), IMAGE_SUBSYSTEM_WINDOWS_CUI);
}

struct scenario {
  const char* name;
  const char* flags;  // content of flags.txt
  bool with_runtime;  // whether runtime\bin\java.exe is there
  std::uint32_t expected_status;
  int expected_runs;  // how many times the runtime prints its command line
};

// Test names show the scenario's name, not its bytes.
void PrintTo(const scenario& test, std::ostream* out) { *out << test.name; }

// Lays out a fresh installation at `base`: both launchers, the echo runtime
// (unless left out), app.jar, flags.txt and generation.txt holding "1".
void make_layout(const std::wstring& base, const scenario& test) {
  test_support::remove_all(base);
  test_support::make_directories(base + L"\\runtime\\bin");
  const std::wstring bin = test_support::bin_directory();
  for (const std::wstring& name : {gui_name, console_name})
    ASSERT_TRUE(::CopyFileW((bin + L"\\" + name).c_str(), (base + L"\\" + name).c_str(), FALSE));
  if (test.with_runtime) {
    ASSERT_TRUE(::CopyFileW((bin + L"\\echo_runtime.exe").c_str(), (base + L"\\runtime\\bin\\java.exe").c_str(),
                            FALSE));
  }
  test_support::write_file(base + L"\\app.jar", "not really a jar");
  test_support::write_file(base + L"\\flags.txt", test.flags);
  test_support::write_file(base + L"\\generation.txt", "1");
}

std::size_t count(const std::string& text, const std::string& part) {
  std::size_t found = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++found;
  return found;
}

class ConsoleVariantScenario : public testing::TestWithParam<scenario> {};

// Proves both builds run the same launch command and the same update cycle:
// run on one layout, one after the other, with extra arguments that must
// not reach the application, they give identical bytes and statuses.
TEST_P(ConsoleVariantScenario, SameOutputAndStatusAsTheShippedBuild) {
  const scenario& test = GetParam();
  test_support::scratch_directory scratch;
  const std::wstring base = scratch / L"app";

  test_support::process_result results[2];
  const std::wstring names[2] = {gui_name, console_name};
  for (int variant = 0; variant < 2; ++variant) {
    make_layout(base, test);
    if (HasFatalFailure()) return;
    results[variant] = test_support::run_process("\"" + narrow(base + L"\\" + names[variant]) + "\" --ignored x");
    if (test.expected_runs > 1) {
      EXPECT_EQ(test_support::read_file(base + L"\\generation.txt"), "2") << narrow(names[variant]);
    }
  }
  const test_support::process_result& gui = results[0];
  const test_support::process_result& console = results[1];

  EXPECT_EQ(gui.status, test.expected_status);
  EXPECT_EQ(console.status, gui.status);
  EXPECT_EQ(console.output, gui.output);
  EXPECT_EQ(console.error, gui.error);

  // The scenario really ran: each run's joined output, relayed as text.
  EXPECT_EQ(count(gui.output, "out 1\r\nerr 1\r\nout 2\r\nerr 2\r\n"), static_cast<std::size_t>(test.expected_runs))
      << gui.output;
  EXPECT_EQ(count(gui.output, std::string(" ") + test.flags + " -jar \""),
            static_cast<std::size_t>(test.expected_runs));
  EXPECT_EQ(gui.output.find("--ignored"), std::string::npos);
  if (test.expected_runs > 1) {
    EXPECT_NE(gui.output.find("generation: 2\r\n"), std::string::npos) << gui.output;
  }
  if (!test.with_runtime) {
    EXPECT_NE(gui.error.find("java.exe"), std::string::npos) << gui.error;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Shipping, ConsoleVariantScenario,
    testing::Values(scenario{"plain", "-Dstatus=70", true, 70, 1},
                    scenario{"high_bit_status", "-Dstatus=0xC0000005", true, 0xC0000005u, 1},
                    scenario{"update_then_status", "-Dstage=1 -Dstatus=3", true, 3, 2},
                    scenario{"update_request_nothing_staged", "-Dstatus=69", true, 0, 1},
                    scenario{"runtime_missing", "-Dstatus=70", false, 1, 0}),
    [](const testing::TestParamInfo<scenario>& info) { return std::string(info.param.name); });

}  // namespace
