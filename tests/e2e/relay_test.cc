// The built launcher relays the runtime's joined output to its own
// standard output, completely and in order, for as long as any process
// holds the pipe.
#include <gtest/gtest.h>

#include <chrono>

#include "install_layout.h"
#include "stand_in_pattern.h"
#include "test_support.h"

namespace {

using e2e::install_layout;
using e2e::text_mode;

// Standard output and standard error arrive interleaved in write order,
// NUL bytes and existing CRs included, every LF as CR LF, and output far
// longer than one 4096-byte chunk arrives whole, with a short write after
// long ones carrying nothing of them.
TEST(Relay, InterleavedCompleteAndInTextMode) {
  install_layout app;
  app.script(
      "out one\\n\n"
      "err two\\n\n"
      "out a\\0b\\r\\nc\n"
      "err \\n\n"
      "fill 300000 10000\n"
      "out short\\n\n"
      "err \\x00end\n"
      "exit 3\n");
  std::string written = std::string("one\ntwo\na\0b\r\nc\n", 15) + stand_in_fill_pattern(300000) + "short\n" +
                        std::string("\0end", 4);

  test_support::process_result result = app.run();

  EXPECT_EQ(result.status, 3u);
  EXPECT_EQ(result.error, "");
  ASSERT_EQ(result.output.size(), text_mode(written).size());
  EXPECT_TRUE(result.output == text_mode(written)) << "same length, different bytes";
}

// A child that writes nothing gives no output at all.
TEST(Relay, SilentChildGivesNoOutput) {
  install_layout app;
  app.script("exit 3\n");
  test_support::process_result result = app.run();
  EXPECT_EQ(result.status, 3u);
  EXPECT_EQ(result.output, "");
}

// A launcher started with no standard output still drains the runtime
// (which writes more than a pipe holds and would block otherwise) and ends
// with its status.
TEST(Relay, NoStandardOutputStillRunsTheChildToItsEnd) {
  install_layout app;
  app.script("fill 1000000\nout done\\n\nexit 42\n");

  std::uint32_t status = e2e::run_with_handles("", "\"" + app.launcher + "\"", nullptr, nullptr, nullptr);

  EXPECT_EQ(status, 42u);
  EXPECT_EQ(app.runs(), 1u);
}

// A process that the runtime starts and that inherits the pipe keeps the
// relay open until it ends; what it writes after the runtime has exited is
// relayed, and the runtime's status still ends the launcher.
TEST(Relay, GrandchildHoldingThePipeIsRelayedToItsEnd) {
  install_layout app;
  app.script("out parent\\n\nspawn grandchild.txt\nexit 7\n");
  test_support::write_file(app / L"runtime\\bin\\grandchild.txt", "sleep 800\nout grandchild\\n\n");

  auto started = std::chrono::steady_clock::now();
  test_support::process_result result = app.run();
  auto elapsed = std::chrono::steady_clock::now() - started;

  EXPECT_EQ(result.status, 7u);
  EXPECT_EQ(result.output, "parent\r\ngrandchild\r\n");
  EXPECT_GE(elapsed, std::chrono::milliseconds(800));
  EXPECT_EQ(app.runs(), 1u);
}

}  // namespace
