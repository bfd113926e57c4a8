// Two hundred update cycles in a row: the launcher runs the same command
// every time and its handles and memory stay flat, as a launcher that
// outlives many updates must.
#include <gtest/gtest.h>

#include <map>

#include "reliability_fixture.h"

namespace reliability {
namespace {

constexpr unsigned cycles = 200;

// What the stand-in's "parent" command recorded, as key -> value.
std::map<std::string, std::string> parent_facts(const installation& install, unsigned run) {
  return install.facts(L"parent-" + std::to_wstring(run) + L".txt");
}

// A figure the platform really reports for another process: Wine 8 gives
// 0 for the handle count and the private bytes, which no live process has.
bool reported(const std::string& value) { return value != "unknown" && value != "0" && !value.empty(); }

// 200 cycles, each staging one file and asking for the update: every run
// gets the identical command line, every merge applies, and between cycle
// 10 and cycle 200 the launcher gains no handle and no memory to speak of.
TEST(ManyCycles, RunTheSameCommandAndKeepTheLauncherFlat) {
  installation install;
  const std::string stage = "stage cycle.txt staged\nexit 69\n";
  install.script(0, stage);
  install.script(10, "parent runtime\\bin\\parent-10.txt\n" + stage);
  install.script(cycles, "parent runtime\\bin\\parent-200.txt\n" + stage);
  install.script(cycles + 1, "exit 0");

  std::string error;
  EXPECT_EQ(run_launcher(install, nullptr, &error), 0u) << error;
  // With nothing staged a request ends the launcher with 0, so 201 runs
  // means that every one of the 200 merges applied.
  ASSERT_EQ(install.runs(), cycles + 1);
  const std::string command = install.expected_command("");
  for (unsigned run = 1; run <= cycles + 1; ++run) ASSERT_EQ(install.call(run), command) << "run " << run;
  EXPECT_EQ(test_support::read_file(install / L"cycle.txt"), "staged");
  EXPECT_EQ(attributes_of(install / L"update"), INVALID_FILE_ATTRIBUTES);

  auto early = parent_facts(install, 10);
  auto late = parent_facts(install, cycles);
  for (const char* key : {"handles", "listed_handles", "private", "working_set"})
    std::cout << key << ": cycle 10 " << early[key] << ", cycle 200 " << late[key] << "\n";
  // One handle or one buffer kept per cycle would add 190 handles or at
  // least 190 * 4 KiB; the margins leave room for the platform's own
  // caches only. Where the handle count is not reported (Wine), the
  // process's entries in the system's handle table count instead.
  const char* handles = reported(early["handles"]) ? "handles" : "listed_handles";
  if (reported(early[handles]))
    EXPECT_LE(std::stoll(late[handles]), std::stoll(early[handles]) + 4) << handles;
  else
    std::cout << "handles not checked, "
              << test_support::platform_lacks("handle counts of another process",
                                              "this platform reports neither the handle count of another process "
                                              "nor its handle table entries")
              << "\n";
  if (reported(early["private"]))
    EXPECT_LE(std::stoll(late["private"]), std::stoll(early["private"]) + 256 * 1024);
  else
    std::cout << "private bytes not checked, "
              << test_support::platform_lacks("private bytes of another process",
                                              "this platform does not report them for another process (Wine 8 "
                                              "gives 0); the working set is checked instead")
              << "\n";
  ASSERT_TRUE(reported(early["working_set"]));
  EXPECT_LE(std::stoll(late["working_set"]), std::stoll(early["working_set"]) + 512 * 1024);
}

}  // namespace
}  // namespace reliability
