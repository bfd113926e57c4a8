// The launcher's output under stress: a gibibyte relayed byte for byte, a
// child killed while it writes, a reader that goes away early, and a
// grandchild that keeps the pipe open.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <vector>

#include "reliability_fixture.h"
#include "stand_in_pattern.h"

namespace reliability {
namespace {

// What the launcher's output must be when the stand-in runs "fill": its
// pattern with each LF as CR LF, produced line by line, so that a gibibyte
// is checked as it streams past without being held.
struct expected_fill {
  std::string prefix;  // written before the fill, already in text mode
  std::uint64_t position = 0;
  std::uint64_t line = 0;
  std::string current;  // the line being compared
  std::size_t at = 0;   // position in it
  bool mismatch = false;
  std::uint64_t mismatch_at = 0;

  void next_line() {
    std::uint64_t number = line++;
    current.assign(8, '0');
    for (int i = 7; i >= 0; --i, number /= 10) current[static_cast<std::size_t>(i)] = static_cast<char>('0' + number % 10);
    current += ' ';
    for (std::uint64_t i = 0; i < 54; ++i) current += static_cast<char>('a' + (line - 1 + i) % 26);
    current += "\r\n";
    at = 0;
  }

  void consume(const char* data, std::size_t size) {
    while (size > 0 && !mismatch) {
      if (position < prefix.size()) {
        if (*data != prefix[position]) break;
        ++data, --size, ++position;
        continue;
      }
      if (at == current.size()) next_line();
      std::size_t piece = std::min(size, current.size() - at);
      if (std::memcmp(data, current.data() + at, piece) != 0) break;
      data += piece, size -= piece, at += piece, position += piece;
    }
    if (size > 0 && !mismatch) {
      mismatch = true;
      mismatch_at = position;
    }
  }
};

std::string text_mode(const std::string& bytes) {
  std::string result;
  for (char c : bytes) result += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return result;
}

// The stand-in's pattern in text mode is what expected_fill produces.
TEST(OutputStress, TheStreamedExpectationMatchesTheStandInPattern) {
  expected_fill expected;
  std::string bytes = text_mode(stand_in_fill_pattern(100000));
  expected.consume(bytes.data(), bytes.size());
  EXPECT_FALSE(expected.mismatch) << "at " << expected.mismatch_at;
}

// A gibibyte written by the child reaches the launcher's output complete
// and in order, and the child's status follows. The output goes to a file,
// compared as it is read back: a second pipe would only add Wine's cost of
// a server round trip per 4 KiB to the one under test.
TEST(OutputStress, AGibibyteIsRelayedExactly) {
  constexpr std::uint64_t size = 1ull << 30;
  installation install;
  install.script(1, "fill " + std::to_string(size) + " 65536\nexit 23");
  const std::wstring output_path = install.scratch / L"output.bin";
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE output = ::CreateFileW(output_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(output, INVALID_HANDLE_VALUE) << ::GetLastError();
  auto started = std::chrono::steady_clock::now();
  std::uint32_t status;
  {
    launcher_process launcher(install, nullptr, output);
    status = launcher.wait(540000);
    EXPECT_EQ(status, 23u) << launcher.error;
  }
  ::CloseHandle(output);
  auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  expected_fill expected;
  HANDLE input = ::CreateFileW(output_path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  ASSERT_NE(input, INVALID_HANDLE_VALUE) << ::GetLastError();
  std::vector<char> chunk(1 << 20);
  DWORD got = 0;
  while (::ReadFile(input, chunk.data(), static_cast<DWORD>(chunk.size()), &got, nullptr) && got > 0)
    expected.consume(chunk.data(), got);
  ::CloseHandle(input);
  ::DeleteFileW(output_path.c_str());
  std::cout << "relayed " << expected.position << " bytes in " << seconds << " s\n";
  EXPECT_FALSE(expected.mismatch) << "output differs at byte " << expected.mismatch_at;
  EXPECT_EQ(expected.position, size / 64 * 65) << "output length";
}

// A child killed from outside in the middle of its output: everything it
// wrote before is relayed in order, and the launcher ends with the status
// the kill gave it.
TEST(OutputStress, AChildKilledMidWriteKeepsWhatItWroteAndItsStatus) {
  constexpr std::uint32_t killed_status = 0xC000013A;
  constexpr std::uint64_t size = 256ull << 20;
  installation install;
  // The stand-in names its own process id first: a parent id in a process
  // list can also match a process that took the id of one already gone.
  install.script(1, "pid runtime\\bin\\child.pid\nout begin\\n\nfill " + std::to_string(size) + " 65536");
  expected_fill expected;
  expected.prefix = "begin\r\n";
  std::atomic<std::uint64_t> received{0};
  launcher_process launcher(install, [&](const char* data, std::size_t length) {
    expected.consume(data, length);
    received += length;
  });
  auto started = std::chrono::steady_clock::now();
  while (received < (1u << 20)) {
    ASSERT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60)) << "no output arrives";
    ::Sleep(1);
  }
  // Written before its first output, so it is there now.
  std::string child_id;
  ASSERT_TRUE(get_file(install / L"runtime\\bin\\child.pid", &child_id)) << "the stand-in wrote no process id";
  HANDLE child = ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, std::stoul(child_id));
  DWORD open_error = ::GetLastError();
  ASSERT_NE(child, nullptr) << "cannot open the stand-in, process " << child_id << ", error " << open_error;
  BOOL terminated = ::TerminateProcess(child, killed_status);
  DWORD terminate_error = ::GetLastError();
  ::CloseHandle(child);
  ASSERT_TRUE(terminated) << "cannot end the stand-in, process " << child_id << ", error " << terminate_error;

  EXPECT_EQ(launcher.wait(), killed_status) << launcher.error;
  EXPECT_FALSE(expected.mismatch) << "output differs at byte " << expected.mismatch_at;
  EXPECT_GE(expected.position, 1u << 20);
  EXPECT_LT(expected.position, size / 64 * 65) << "the child was not killed mid-write";
  std::cout << "relayed " << expected.position << " bytes before the kill\n";
}

// When the reader of the launcher's output closes its end early, the
// launcher keeps draining the child, which therefore writes all its output
// and ends, and the launcher ends with the child's status.
TEST(OutputStress, AReaderThatLeavesEarlyNeverBlocksTheChild) {
  installation install;
  install.script(1, "out hello\\n\nfill 67108864 65536\nwrite runtime\\bin\\finished.txt yes\nexit 42");
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE read_end = nullptr, write_end = nullptr;
  ASSERT_TRUE(::CreatePipe(&read_end, &write_end, &inherit, 0));
  ::SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  launcher_process launcher(install, nullptr, write_end);
  ::CloseHandle(write_end);
  char first[7];
  DWORD got = 0;
  EXPECT_TRUE(::ReadFile(read_end, first, sizeof first, &got, nullptr));
  EXPECT_EQ(std::string(first, got), "hello\r\n");
  ::CloseHandle(read_end);

  EXPECT_EQ(launcher.wait(120000), 42u) << launcher.error;
  EXPECT_TRUE(test_support::file_exists(install / L"runtime\\bin\\finished.txt"))
      << "the child did not get to the end of its output";
}

// A grandchild that inherited the pipe keeps the launcher relaying until
// it exits: its late output arrives, and the launcher ends after it with
// the child's status.
TEST(OutputStress, AGrandchildHoldingThePipeDelaysTheEnd) {
  installation install;
  put_file(install / L"runtime\\bin\\late.txt", "sleep 1500\nwrite runtime\\bin\\grandchild.txt done\nout late\\n\n");
  install.script(1, "spawn late.txt\nout child\\n\nexit 7");
  auto started = std::chrono::steady_clock::now();
  launcher_process launcher(install);
  ASSERT_EQ(::WaitForSingleObject(launcher.process, 60000), WAIT_OBJECT_0);
  auto elapsed = std::chrono::steady_clock::now() - started;
  EXPECT_TRUE(test_support::file_exists(install / L"runtime\\bin\\grandchild.txt"))
      << "the launcher ended while the grandchild still held the pipe";
  EXPECT_GE(elapsed, std::chrono::milliseconds(1500));
  EXPECT_EQ(launcher.wait(), 7u) << launcher.error;
  EXPECT_EQ(launcher.output, "child\r\nlate\r\n");
}

// The harness's own bound: a pipe whose writer never leaves stops being
// read once its bound has passed, keeping what came, instead of holding
// the test for ever.
TEST(OutputStress, AReaderOfAPipeThatNeverEndsStopsAtItsBound) {
  HANDLE read_end = nullptr, write_end = nullptr;
  ASSERT_TRUE(::CreatePipe(&read_end, &write_end, nullptr, 0));
  std::string received;
  DWORD written = 0;
  ASSERT_TRUE(::WriteFile(write_end, "kept", 4, &written, nullptr));
  auto started = std::chrono::steady_clock::now();
  {
    test_support::pipe_reader reader(read_end, [&](const char* data, std::size_t size) { received.append(data, size); });
    EXPECT_FALSE(reader.finish(200)) << "the read ended while the write end was still open";
  }
  auto elapsed = std::chrono::steady_clock::now() - started;
  ::CloseHandle(write_end);
  EXPECT_EQ(received, "kept");
  EXPECT_LT(elapsed, std::chrono::milliseconds(test_support::termination_bound_ms)) << "stopping the read took too long";
}

}  // namespace
}  // namespace reliability
