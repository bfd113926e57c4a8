#pragma once

// Helpers shared by the Windows test programs: scratch directories, whole
// file reads and writes, locating the built programs, running a program
// with its outputs captured, and probing what the platform really supports.

#include <windows.h>

#include <cstdint>
#include <string>

namespace test_support {

// A fresh, empty directory below the temporary folder, removed (with
// everything in it, read-only entries included) when the object goes. Links
// inside are removed as links when the platform has real links; tests that
// make links run only then.
struct scratch_directory {
  std::wstring path;
  scratch_directory();
  ~scratch_directory();
  scratch_directory(const scratch_directory&) = delete;
  scratch_directory& operator=(const scratch_directory&) = delete;
  // path joined with a relative name ('/' or '\' separated).
  std::wstring operator/(const std::wstring& relative) const;
};

// Writes bytes to a file, creating missing parent directories.
void write_file(const std::wstring& path, const std::string& bytes);
// The whole content of a file; fails the current test when unreadable.
std::string read_file(const std::wstring& path);
bool file_exists(const std::wstring& path);       // anything but a directory
bool directory_exists(const std::wstring& path);  // a directory
void make_directories(const std::wstring& path);
// Removes a tree without following links (test clean-up only).
void remove_all(const std::wstring& path);

// The platform's final name of an existing path: absolute, long names, the
// case stored on disk, without the \\?\ prefix. It is what the launcher
// derives its own paths from. Fails the current test when it cannot open it.
std::wstring final_name(const std::wstring& path);

// The folder that holds the built programs (this test program's folder).
std::wstring bin_directory();

// Narrow and wide conversions in the ANSI code page (lossy), for messages and
// for building command lines from wide paths.
std::string narrow(const std::wstring& text);
std::wstring widen(const std::string& text);

// The result of a finished program: its exit code and what it wrote to its
// standard output and standard error, separately and byte for byte.
struct process_result {
  std::uint32_t status = 0;
  std::string output;
  std::string error;
};

// Starts a program (CreateProcessA with the command line as given) with
// standard output and standard error on two separate pipes, waits for it
// and returns what it wrote. `directory` is its current directory (empty:
// this process's). Retries once when Wine's CreateProcess fails with
// ERROR_INTERNAL_ERROR under load. Fails the test when it cannot start.
process_result run_process(const std::string& command_line, const std::wstring& directory = std::wstring());
// The same with CreateProcessW, as Explorer starts programs: the child's
// wide command line is exactly this text.
process_result run_process(const std::wstring& command_line, const std::wstring& directory = std::wstring());

// Whether symbolic links behave as Windows documents: creating one works,
// and deleting the link leaves its target. Wine 8 fails this (its links
// are followed on delete); link tests skip with links_unsupported_reason.
bool links_supported();
extern const char* const links_unsupported_reason;

}  // namespace test_support
