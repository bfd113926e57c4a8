/*
 * Points run_child at an executable that was never created, with a file behind its output stream,
 * then checks the returned status and the bytes in that file.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "child/output_stream.h"
#include "child/run_child.h"
#include "test_support.h"

namespace {

// A runtime that cannot be started gives the status 1 and puts nothing on
// the output stream.
TEST(RunChild, MissingExecutableGivesStatusOneAndNoOutput) {
  test_support::scratch_directory scratch;
  const std::wstring path = scratch / L"out";
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << ::GetLastError();
  auto out = std::make_unique<output_stream>();
  open_output_stream(*out, file);

  const std::string command = "\"" + test_support::narrow(scratch / L"runtime\\bin\\java.exe") +
                              "\" -Xmx512m -jar \"" + test_support::narrow(scratch / L"app.jar") + "\"";
  EXPECT_EQ(run_child(command, *out), 1u);
  // On a file the stream holds fewer than 4096 bytes back, so without this flush a stray message
  // would stay in memory and the check below would miss it.
  flush_output(*out);
  ::CloseHandle(file);
  EXPECT_EQ(test_support::read_file(path), "");
}

}  // namespace
