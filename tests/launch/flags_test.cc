#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "launch/flags.h"
#include "test_support.h"

namespace {

using test_support::scratch_directory;
using test_support::write_file;

struct flags_case {
  std::string bytes;
  std::string text;
};

// The options file arrives as text-mode reading delivers it: CR LF as LF,
// cut at the first Ctrl-Z, a byte-order mark kept.
TEST(ReadFlagsText, DeliversTheFileInTextMode) {
  scratch_directory scratch;
  const flags_case cases[] = {
      {"-Xmx512m", "-Xmx512m"},
      {"-Xmx512m\r\n-Dfoo=1\r\n", "-Xmx512m\n-Dfoo=1\n"},
      {"-Xmx512m\x1a-Dfoo=1", "-Xmx512m"},
      {"\xEF\xBB\xBF-Xmx512m", "\xEF\xBB\xBF-Xmx512m"},
      {"", ""},
  };
  for (const flags_case& c : cases) {
    write_file(scratch / L"flags.txt", c.bytes);
    EXPECT_EQ(read_flags_text(scratch / L"flags.txt"), c.text) << testing::PrintToString(c.bytes);
  }
}

// Nothing readable at the path gives empty options and no error: a missing
// file, a missing folder, a directory, or a file another handle holds
// exclusively.
TEST(ReadFlagsText, GivesEmptyTextWhenNothingCanBeRead) {
  scratch_directory scratch;
  EXPECT_EQ(read_flags_text(scratch / L"flags.txt"), "");
  EXPECT_EQ(read_flags_text(scratch / L"missing\\flags.txt"), "");

  test_support::make_directories(scratch / L"dir\\flags.txt");
  EXPECT_EQ(read_flags_text(scratch / L"dir\\flags.txt"), "");

  const std::wstring held = scratch / L"held\\flags.txt";
  write_file(held, "-Xmx512m");
  HANDLE exclusive =
      ::CreateFileW(held.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(exclusive, INVALID_HANDLE_VALUE) << ::GetLastError();
  EXPECT_EQ(read_flags_text(held), "");
  ::CloseHandle(exclusive);
  EXPECT_EQ(read_flags_text(held), "-Xmx512m");
}

// A file that another handle holds open for writing, sharing read and
// write as an editor does, is still read.
TEST(ReadFlagsText, ReadsAFileOpenForWritingElsewhere) {
  scratch_directory scratch;
  write_file(scratch / L"flags.txt", "-Xmx512m");
  HANDLE writer = ::CreateFileW((scratch / L"flags.txt").c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE) << ::GetLastError();
  EXPECT_EQ(read_flags_text(scratch / L"flags.txt"), "-Xmx512m");
  ::CloseHandle(writer);
}

// A file of several megabytes is read whole, with a CR LF that straddles a
// 4096-byte read boundary still folded and the Ctrl-Z near the end honoured.
TEST(ReadFlagsText, ReadsALargeFileWhole) {
  scratch_directory scratch;
  std::string bytes(4095, 'x');
  bytes += "\r\n";
  std::string expected(4095, 'x');
  expected += '\n';
  for (int line = 0; bytes.size() < 5 * 1024 * 1024; ++line) {
    std::string text = "-Dline" + std::to_string(line) + "=" + std::string(line % 97, 'v');
    bytes += text + "\r\n";
    expected += text + '\n';
  }
  bytes += "tail\x1a" "dropped\r\n";
  expected += "tail";
  write_file(scratch / L"flags.txt", bytes);
  std::string text = read_flags_text(scratch / L"flags.txt");
  ASSERT_EQ(text.size(), expected.size());
  EXPECT_TRUE(text == expected);
}

}  // namespace
