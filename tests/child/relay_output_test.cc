#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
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

// A read that succeeds with 0 bytes ends the relay. A pipe cannot show it
// here (Wine never delivers a 0-byte read on a pipe), but a file at its end
// does: ReadFile then succeeds with nothing.
TEST(RelayOutput, ReadOfZeroBytesEndsTheRelay) {
  scratch_directory scratch;
  test_support::write_file(scratch / L"source", "abc\n");
  HANDLE source = ::CreateFileW((scratch / L"source").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(source, INVALID_HANDLE_VALUE) << ::GetLastError();

  // The relay runs on a thread of its own, so that a relay that never ends
  // fails the test instead of hanging it.
  auto out = std::make_shared<relay_into_file>();
  struct job {
    HANDLE source;
    std::shared_ptr<relay_into_file> out;
  };
  auto* work = new job{source, out};
  HANDLE thread = ::CreateThread(
      nullptr, 0,
      [](void* parameter) -> DWORD {
        auto* work = static_cast<job*>(parameter);
        relay_output(work->source, *work->out->stream);
        delete work;
        return 0;
      },
      work, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  DWORD waited = ::WaitForSingleObject(thread, 10000);
  if (waited != WAIT_OBJECT_0) {
    // The thread is stuck reading; stop it and leak what it holds.
    ::TerminateThread(thread, 1);
    ::CloseHandle(thread);
    FAIL() << "the relay did not end at a 0-byte read";
  }
  ::CloseHandle(thread);
  ::CloseHandle(source);
  EXPECT_EQ(out->finish(), "abc\r\n");
}

}  // namespace
