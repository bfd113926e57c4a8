#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "child/output_stream.h"
#include "test_support.h"

namespace {

using namespace std::string_literals;
using test_support::scratch_directory;

// A file that an output stream writes to, with its size and content read
// through a second handle.
struct output_file {
  std::wstring path;
  HANDLE handle = INVALID_HANDLE_VALUE;
  explicit output_file(const std::wstring& path_) : path(path_) {
    handle = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(handle, INVALID_HANDLE_VALUE) << ::GetLastError();
  }
  ~output_file() { ::CloseHandle(handle); }
  std::uint64_t size() const {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    EXPECT_TRUE(::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data));
    return (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
  }
  std::string content() const { return test_support::read_file(path); }
};

// The stream is large; tests keep it on the heap.
std::unique_ptr<output_stream> open_stream(HANDLE handle) {
  auto stream = std::make_unique<output_stream>();
  open_output_stream(*stream, handle);
  return stream;
}

struct translation_case {
  std::string written;
  std::string output;
};

// Each LF reaches the file as CR LF and no other byte changes: a CR before
// an LF stays, so CR LF becomes CR CR LF, and NUL bytes pass through. Split
// into one-byte writes the result is the same.
TEST(OutputStream, WritesEachLineFeedAsCrLfAndNothingElse) {
  scratch_directory scratch;
  const translation_case cases[] = {
      {"-Xmx512m", "-Xmx512m"},
      {"a\nb\n", "a\r\nb\r\n"},
      {"\n\n", "\r\n\r\n"},
      {"a\r\nb", "a\r\r\nb"},
      {"a\rb\r", "a\rb\r"},
      {"a\0b\n\0"s, "a\0b\r\n\0"s},
      {"\x1a\xFF\t", "\x1a\xFF\t"},
  };
  int index = 0;
  for (const translation_case& c : cases) {
    for (bool bytewise : {false, true}) {
      output_file file(scratch / (L"out" + std::to_wstring(++index)));
      auto stream = open_stream(file.handle);
      if (bytewise) {
        for (char byte : c.written) write_output(*stream, &byte, 1);
      } else {
        write_output(*stream, c.written.data(), c.written.size());
      }
      flush_output(*stream);
      EXPECT_EQ(file.content(), c.output) << testing::PrintToString(c.written) << (bytewise ? " byte by byte" : "");
    }
  }
}

// On a file, nothing reaches the file until 4096 bytes are held or the
// stream is flushed; a CR LF may be split by a full buffer.
TEST(OutputStream, HoldsUpTo4096BytesUntilFlushed) {
  scratch_directory scratch;
  output_file file(scratch / L"out");
  auto stream = open_stream(file.handle);

  const std::string almost(4095, 'x');
  write_output(*stream, almost.data(), almost.size());
  EXPECT_EQ(file.size(), 0u);
  write_output(*stream, "\n", 1);  // the CR fills the buffer, the LF waits
  EXPECT_EQ(file.size(), 4096u);
  write_output(*stream, "abc", 3);
  EXPECT_EQ(file.size(), 4096u);
  flush_output(*stream);
  EXPECT_EQ(file.content(), almost + "\r\nabc");

  const std::string large(10000, 'y');
  write_output(*stream, large.data(), large.size());
  EXPECT_EQ(file.size(), 4100u + 8192u);
  flush_output(*stream);
  EXPECT_EQ(file.size(), 4100u + 10000u);
}

// A character device gets every write at once, unbuffered.
TEST(OutputStream, PassesWritesToACharacterDeviceAtOnce) {
  HANDLE device = ::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                0, nullptr);
  ASSERT_NE(device, INVALID_HANDLE_VALUE) << ::GetLastError();
  ASSERT_EQ(::GetFileType(device), static_cast<DWORD>(FILE_TYPE_CHAR));
  auto stream = open_stream(device);
  write_output(*stream, "abc\n", 4);
  EXPECT_EQ(stream->held, 0u);
  EXPECT_FALSE(stream->failed);
  ::CloseHandle(device);
}

// Without a handle the stream drops everything and never fails loudly.
TEST(OutputStream, WithoutAHandleDropsEverything) {
  const std::string text(10000, '\n');
  for (HANDLE none : {HANDLE(nullptr), INVALID_HANDLE_VALUE}) {
    auto stream = open_stream(none);
    ::SetLastError(0xBEEF);
    write_output(*stream, text.data(), text.size());
    flush_output(*stream);
    EXPECT_EQ(::GetLastError(), 0xBEEFu) << "a write was attempted on a missing handle";
    EXPECT_TRUE(stream->failed);
  }
}

// Once a write to a pipe whose reader has gone fails, the stream stays
// failed and later writes and flushes make no further attempt: a WriteFile
// on that pipe would set the last error to ERROR_NO_DATA (232) again.
TEST(OutputStream, StaysFailedAfterTheFirstFailedWrite) {
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  ASSERT_TRUE(::CreatePipe(&read_end, &write_end, nullptr, 0));
  ::CloseHandle(read_end);
  auto stream = open_stream(write_end);

  const std::string text(5000, 'z');
  write_output(*stream, text.data(), text.size());
  const DWORD first_error = ::GetLastError();
  EXPECT_TRUE(stream->failed);
  EXPECT_EQ(first_error, static_cast<DWORD>(ERROR_NO_DATA)) << "the first write was not attempted";

  ::SetLastError(0xBEEF);
  write_output(*stream, text.data(), text.size());
  write_output(*stream, "\n", 1);
  flush_output(*stream);
  EXPECT_EQ(::GetLastError(), 0xBEEFu) << "a write was attempted after the failure";
  ::CloseHandle(write_end);
}

}  // namespace
