#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>

#include "child/output_stream.h"
#include "child/run_child.h"
#include "test_support.h"

namespace {

using test_support::scratch_directory;

// A relay from `read_end` into a fresh file, flushed; the file's content.
struct relay_into_file {
  scratch_directory scratch;
  std::wstring path = scratch / L"relayed";
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  std::unique_ptr<output_stream> stream = std::make_unique<output_stream>();

  relay_into_file() { open_output_stream(*stream, file); }
  ~relay_into_file() { ::CloseHandle(file); }
  std::string finish() {
    flush_output(*stream);
    return test_support::read_file(path);
  }
};

// A pipe whose write end a thread feeds and then closes.
struct fed_pipe {
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  std::thread writer;

  explicit fed_pipe(std::function<void(HANDLE write_end, HANDLE read_end)> feed) {
    EXPECT_TRUE(::CreatePipe(&read_end, &write_end, nullptr, 0));
    writer = std::thread([this, feed] {
      feed(write_end, read_end);
      ::CloseHandle(write_end);
    });
  }
  ~fed_pipe() {
    writer.join();
    ::CloseHandle(read_end);
  }
};

void write_all(HANDLE handle, const std::string& bytes) {
  DWORD written = 0;
  ASSERT_TRUE(::WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
  ASSERT_EQ(written, bytes.size());
}

// Waits until the relay has read everything written so far.
void wait_until_drained(HANDLE read_end) {
  for (int i = 0; i < 5000; ++i) {
    DWORD available = 0;
    if (::PeekNamedPipe(read_end, nullptr, 0, nullptr, &available, nullptr) && available == 0) return;
    ::Sleep(1);
  }
  ADD_FAILURE() << "the relay did not read the pipe";
}

// Output far longer than one 4096-byte chunk arrives whole, in order, with
// no byte lost or repeated, each LF as CR LF.
TEST(RelayOutput, RelaysLongOutputCompletely) {
  std::string sent;
  std::string expected;
  for (int line = 0; sent.size() < 3 * 4096 + 123; ++line) {
    std::string text = "line " + std::to_string(line) + std::string(line % 53, '.');
    sent += text + "\n";
    expected += text + "\r\n";
  }
  sent += std::string("\0\r\n", 3);
  expected += std::string("\0\r\r\n", 4);

  relay_into_file out;
  {
    fed_pipe pipe([&](HANDLE write_end, HANDLE) {
      for (std::size_t at = 0; at < sent.size(); at += 1000) write_all(write_end, sent.substr(at, 1000));
    });
    relay_output(pipe.read_end, *out.stream);
  }
  EXPECT_TRUE(out.finish() == expected) << "the relayed bytes differ";
}

// A short chunk read after a full one carries only its own bytes, nothing
// left in the buffer from the chunk before.
TEST(RelayOutput, ShortChunkCarriesNothingOfTheEarlierOne) {
  relay_into_file out;
  {
    fed_pipe pipe([](HANDLE write_end, HANDLE read_end) {
      write_all(write_end, std::string(4096, 'a'));
      wait_until_drained(read_end);
      write_all(write_end, "b");
    });
    relay_output(pipe.read_end, *out.stream);
  }
  EXPECT_EQ(out.finish(), std::string(4096, 'a') + "b");
}

// The two kinds of pipe a 0-byte write can cross: a message-mode named
// pipe, where Windows documents it as a 0-byte read, and the anonymous pipe
// (CreatePipe) that the launcher really reads, byte mode, where ReadFile's
// documentation says the same of any pipe.
enum class pipe_kind { message, anonymous };

struct zero_byte_case {
  const char* name;
  pipe_kind kind;
  const char* capability;  // what a platform that drops such writes lacks
};

void PrintTo(const zero_byte_case& c, std::ostream* out) { *out << c.name; }

struct test_pipe {
  HANDLE read_end = INVALID_HANDLE_VALUE;
  HANDLE write_end = INVALID_HANDLE_VALUE;
  explicit test_pipe(pipe_kind kind) {
    if (kind == pipe_kind::anonymous) {
      EXPECT_TRUE(::CreatePipe(&read_end, &write_end, nullptr, 0)) << ::GetLastError();
      return;
    }
    // The server end to read, the client end to write.
    static int counter = 0;
    std::wstring name = L"\\\\.\\pipe\\launcher-relay-test-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                        std::to_wstring(++counter);
    read_end = ::CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT,
                                  1, 65536, 65536, 0, nullptr);
    EXPECT_NE(read_end, INVALID_HANDLE_VALUE) << ::GetLastError();
    write_end = ::CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(write_end, INVALID_HANDLE_VALUE) << ::GetLastError();
  }
  ~test_pipe() {
    close_write_end();
    if (read_end != INVALID_HANDLE_VALUE && read_end != nullptr) ::CloseHandle(read_end);
  }
  void close_write_end() {
    if (write_end != INVALID_HANDLE_VALUE && write_end != nullptr) ::CloseHandle(write_end);
    write_end = INVALID_HANDLE_VALUE;
  }
};

// Whether a 0-byte write reaches the reader of this kind of pipe as a
// successful 0-byte read. Wine drops such writes on anonymous pipes. The
// read waits before the write: a byte-mode read takes whatever is queued
// when it runs, so a 0-byte write with data behind it would not show.
bool zero_byte_reads_delivered(pipe_kind kind) {
  test_pipe pipe(kind);
  std::atomic<bool> done{false};
  BOOL ok = FALSE;
  DWORD got = 99;
  std::thread reader([&] {
    char buffer[16];
    ok = ::ReadFile(pipe.read_end, buffer, sizeof buffer, &got, nullptr);
    done = true;
  });
  ::Sleep(50);
  DWORD written = 0;
  ::WriteFile(pipe.write_end, "", 0, &written, nullptr);
  for (int i = 0; i < 200 && !done; ++i) ::Sleep(10);
  // A platform that dropped the write has the read still waiting: one
  // byte ends it.
  if (!done) ::WriteFile(pipe.write_end, "x", 1, &written, nullptr);
  reader.join();
  return ok && got == 0;
}

class ZeroByteRead : public testing::TestWithParam<zero_byte_case> {};

// A read that succeeds with 0 bytes, in the middle of the output, is a
// 0-byte write, not the end of the output: what the writer sends after it
// is relayed too, and only the broken pipe ends the relay. The writer
// pauses around the 0-byte write so that the relay meets it on its own.
TEST_P(ZeroByteRead, DoesNotEndTheRelay) {
  const zero_byte_case& c = GetParam();
  if (!zero_byte_reads_delivered(c.kind))
    GTEST_SKIP() << test_support::platform_lacks(
        c.capability,
        "this platform never delivers a 0-byte read on this kind of pipe (Wine drops 0-byte writes on anonymous "
        "pipes), so the case cannot be staged here");
  relay_into_file out;
  {
    test_pipe pipe(c.kind);
    std::thread writer([&] {
      write_all(pipe.write_end, "abc\n");
      wait_until_drained(pipe.read_end);
      ::Sleep(50);
      DWORD written = 0;
      EXPECT_TRUE(::WriteFile(pipe.write_end, "", 0, &written, nullptr));
      ::Sleep(200);
      write_all(pipe.write_end, "def\n");
      pipe.close_write_end();
    });
    relay_output(pipe.read_end, *out.stream);
    writer.join();
  }
  EXPECT_EQ(out.finish(), "abc\r\ndef\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    RelayOutput, ZeroByteRead,
    testing::Values(zero_byte_case{"MessageModePipe", pipe_kind::message, "0-byte pipe reads"},
                    zero_byte_case{"AnonymousPipe", pipe_kind::anonymous, "0-byte reads on anonymous pipes"}),
    [](const testing::TestParamInfo<zero_byte_case>& info) { return std::string(info.param.name); });

}  // namespace
