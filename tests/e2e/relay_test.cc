// The built launcher relays the runtime's joined output to its own
// standard output, completely and in order, for as long as any process
// holds the pipe.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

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

// A named pipe whose client end, the writer's, is in PIPE_NOWAIT mode, as
// a parent may make the launcher's standard output: while it is full, a
// write succeeds and takes 0 bytes. Both ends are closed when it goes.
struct nonblocking_pipe {
  HANDLE read_end = INVALID_HANDLE_VALUE;
  HANDLE write_end = INVALID_HANDLE_VALUE;  // inheritable

  nonblocking_pipe() {
    static unsigned counter = 0;
    std::wstring name = L"\\\\.\\pipe\\launcher-test-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                        std::to_wstring(++counter);
    read_end = ::CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT,
                                  1, 4096, 4096, 0, nullptr);
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    write_end = ::CreateFileW(name.c_str(), GENERIC_WRITE, 0, &inherit, OPEN_EXISTING, 0, nullptr);
    DWORD mode = PIPE_READMODE_BYTE | PIPE_NOWAIT;
    if (write_end != INVALID_HANDLE_VALUE && !::SetNamedPipeHandleState(write_end, &mode, nullptr, nullptr)) {
      ::CloseHandle(write_end);
      write_end = INVALID_HANDLE_VALUE;
    }
  }
  ~nonblocking_pipe() {
    close_write_end();
    if (read_end != INVALID_HANDLE_VALUE) ::CloseHandle(read_end);
  }
  void close_write_end() {
    if (write_end != INVALID_HANDLE_VALUE) ::CloseHandle(write_end);
    write_end = INVALID_HANDLE_VALUE;
  }
};

// Whether a full PIPE_NOWAIT pipe takes a write with 0 bytes, as Windows
// documents, instead of blocking or failing.
bool full_nonblocking_pipe_takes_nothing() {
  nonblocking_pipe pipe;
  if (pipe.read_end == INVALID_HANDLE_VALUE || pipe.write_end == INVALID_HANDLE_VALUE) return false;
  std::string bytes(1 << 20, 'x');
  DWORD written = 0;
  if (!::WriteFile(pipe.write_end, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
      written == bytes.size())
    return false;
  return ::WriteFile(pipe.write_end, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
         written == 0;
}

// Output to a parent's full PIPE_NOWAIT pipe is not lost: the launcher
// waits and writes again until the reader, who starts late, has all of it.
TEST(Relay, FullNonBlockingPipeLosesNothing) {
  if (!full_nonblocking_pipe_takes_nothing())
    GTEST_SKIP() << test_support::platform_lacks(
        "non-blocking pipe writes",
        "a full PIPE_NOWAIT pipe here does not take a write with 0 bytes, so the case cannot be staged");
  install_layout app;
  app.script("fill 1000000 4096\nout end\\n\nexit 5\n");
  nonblocking_pipe pipe;
  std::string output;
  std::thread reader([&] {
    // Late, so that the pipe is full long before.
    ::Sleep(500);
    char chunk[65536];
    DWORD got = 0;
    while (::ReadFile(pipe.read_end, chunk, sizeof chunk, &got, nullptr)) output.append(chunk, got);
  });

  std::uint32_t status =
      e2e::run_with_handles("", "\"" + app.launcher + "\"", nullptr, pipe.write_end, nullptr, 0, 120000);
  pipe.close_write_end();
  reader.join();

  EXPECT_EQ(status, 5u);
  const std::string expected = text_mode(stand_in_fill_pattern(1000000) + "end\n");
  ASSERT_EQ(output.size(), expected.size());
  EXPECT_TRUE(output == expected) << "same length, different bytes";
}

}  // namespace
