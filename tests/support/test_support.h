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
  // The same below another existing directory in place of the temporary
  // folder (for a volume of another file system).
  explicit scratch_directory(const std::wstring& root);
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
// The same into `bytes`, or false, with the system error in GetLastError,
// when the file cannot be opened.
bool read_file(const std::wstring& path, std::string* bytes);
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

// Creates a junction (mount point) at `link`, a new empty directory, to the
// absolute directory `target`; it needs no privilege. Returns 0, or the
// system error code of the step that failed.
DWORD create_junction(const std::wstring& link, const std::wstring& target);
// Makes the directory open as `directory` (with write access to its
// attributes, FILE_FLAG_OPEN_REPARSE_POINT and FILE_FLAG_BACKUP_SEMANTICS)
// a junction to the absolute directory `target`. Returns 0 or the system
// error code.
DWORD set_junction_target(HANDLE directory, const std::wstring& target);
// Whether junctions behave as Windows documents: creating one works, it is
// listed as a mount point, and removing it leaves its target. Wine 8 fails
// this; junction tests skip with junctions_unsupported_reason.
bool junctions_supported();
extern const char* const junctions_unsupported_reason;

// The message of a skip whose cause is a capability the platform lacks:
// "platform lacks <capability>: <why>", for example
//   GTEST_SKIP() << test_support::platform_lacks("real symbolic links",
//                                                "Wine 8 follows links on delete, ...");
// Name Wine 8 in `why` where that is where it was seen. The Windows CI jobs
// read every test's output and fail on any "platform lacks" whose
// capability is not on their short allow-list (scripts/check-skips.sh), so
// a test that only Wine needs to skip runs there. Keep one capability's
// wording the same wherever it is used. A skip for any other reason (a tool
// not installed, a code page the case does not need) must not use the words
// "platform lacks".
std::string platform_lacks(const std::string& capability, const std::string& why);

// The environment variable that names a scratch directory on a volume
// without POSIX delete semantics (FAT32 or exFAT), which the Windows CI jobs
// make and mount; empty when it is not set.
constexpr const wchar_t* fat_directory_variable = L"LAUNCHER_TEST_FAT_DIRECTORY";
std::wstring fat_directory();

}  // namespace test_support
