#pragma once

// What the reliability tests share: a throw-away installation that runs the
// built launcher with the stand-in runtime (tests/stand_in/stand_in_java.cc
// lists its script commands), a launcher started in the background that a
// test can watch and end, and whole-tree snapshots for "nothing lost,
// nothing else changed" checks. File helpers here take paths of any length:
// they add the \\?\ prefix themselves.

#include <windows.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <thread>

#include "test_support.h"

namespace reliability {

// The unrecoverable-error status of the launcher (launch/exit_status.h).
constexpr std::uint32_t unrecoverable_error_status = 0xE0000001u;

// An absolute path in the \\?\ form, which no length limit and no trailing
// dot or space rule applies to.
std::wstring long_form(const std::wstring& path);

// Creates missing parents, then the file with exactly these bytes.
void put_file(const std::wstring& path, const std::string& bytes);
void put_directory(const std::wstring& path);
// The whole content, or false when the file cannot be opened.
bool get_file(const std::wstring& path, std::string* bytes);
// Attributes as GetFileAttributesW reports them, INVALID_FILE_ATTRIBUTES
// when nothing is there.
DWORD attributes_of(const std::wstring& path);
// Removes a tree by \\?\ paths, read-only entries included, deleting links
// as links (never entering them).
void remove_tree_fully(const std::wstring& path);

// Every entry below a directory by relative path: a file maps to its bytes,
// a directory to the marker below (so empty directories show too). Links are
// listed, never entered. Relative paths in `skip` (and what is below them)
// are left out.
using tree = std::map<std::wstring, std::string>;
extern const std::string directory_marker;
tree snapshot(const std::wstring& root, const std::initializer_list<std::wstring>& skip = {});
// Describes how two snapshots differ (empty when equal), for messages.
std::string tree_difference(const tree& expected, const tree& actual);

// A fresh installation in the folder "App" of a scratch directory, beside
// which a test may put things "outside" it: launcher.exe, the stand-in as
// runtime\bin\java.exe, and app.jar.
struct installation {
  test_support::scratch_directory scratch;
  std::wstring base;     // scratch\App as the platform names it
  std::string launcher;  // base\launcher.exe, narrow, for command lines

  installation();
  // Removes the whole scratch directory by \\?\ paths first, so that
  // names no plain path reaches (trailing dots, past 260 characters) go too.
  ~installation();
  installation(const installation&) = delete;
  installation& operator=(const installation&) = delete;
  std::wstring operator/(const std::wstring& relative) const;  // below base
  std::wstring staged(const std::wstring& relative) const;     // below base\update
  // The stand-in's script for run `run` (1 is the first), or for every run
  // without a script of its own (run 0).
  void script(unsigned run, const std::string& text) const;
  unsigned runs() const;
  std::string call(unsigned run) const;
  std::string expected_command(const std::string& flags_text) const;
};

// The launcher started in the background with standard output and standard
// error on pipes of its own. Standard output goes to `sink` chunk by chunk
// when one is given (from a reader thread), else into `output`.
struct launcher_process {
  HANDLE process = nullptr;
  DWORD id = 0;
  std::string output;
  std::string error;
  std::thread output_reader;
  std::thread error_reader;

  // `standard_output`: a handle to give the launcher as its standard output
  // instead of a pipe of our own (it is not closed here).
  launcher_process(const installation& install, std::function<void(const char*, std::size_t)> sink = nullptr,
                   HANDLE standard_output = nullptr);
  ~launcher_process();
  launcher_process(const launcher_process&) = delete;
  launcher_process& operator=(const launcher_process&) = delete;

  // Waits for the end (at most timeout_ms, then ends it and fails the
  // test) and for its outputs; returns its exit status.
  std::uint32_t wait(DWORD timeout_ms = 120000);
  // Ends it at once with TerminateProcess, as a crash or a power cut would.
  void terminate();
};

// Runs the launcher to its end and returns its status; output and error
// into the given strings when not null.
std::uint32_t run_launcher(const installation& install, std::string* output = nullptr, std::string* error = nullptr);

// Whether this system lets a long-path-aware program use paths longer than
// 260 characters without the \\?\ prefix (Wine always does; Windows only
// with the LongPathsEnabled setting), and the reason to skip when not.
bool long_paths_allowed();
extern const char* const long_paths_refused_reason;

}  // namespace reliability
