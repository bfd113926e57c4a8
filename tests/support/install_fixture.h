#pragma once

// Where a test that runs the built launcher starts: a throw-away
// installation with the stand-in runtime (tests/stand_in/stand_in_java.cc
// lists its script commands and records), the launcher run to its end or
// started in the background for a test to watch and end, file helpers for
// paths of any length, and whole-tree snapshots for "nothing lost, nothing
// else changed" checks.
//
// The launcher under test is the build's (or another launcher of the build,
// by file name), unless the environment variable LAUNCHER_UNDER_TEST names
// one, such as a branded copy.

#include <windows.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "bounded_waits.h"
#include "launch/exit_status.h"
#include "test_support.h"

namespace test_support {

// ---- files by paths of any length ------------------------------------------
// (long_path_files.cc)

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

// Whether this system lets a long-path-aware program use paths longer than
// 260 characters without the \\?\ prefix (Wine always does; Windows only
// with the LongPathsEnabled setting), and the reason to skip when not.
bool long_paths_allowed();
extern const char* const long_paths_refused_reason;

// ---- whole-tree snapshots (tree_snapshot.cc) -------------------------------

// Every entry below a directory by relative path: a file maps to its bytes,
// a directory to the marker below (so empty directories show too). Links are
// listed, never entered. Relative paths in `skip` (and what is below them)
// are left out.
using tree = std::map<std::wstring, std::string>;
extern const std::string directory_marker;
tree snapshot(const std::wstring& root, const std::initializer_list<std::wstring>& skip = {});
// Describes how two snapshots differ (empty when equal), for messages.
std::string tree_difference(const tree& expected, const tree& actual);

// ---- the installation (install_fixture.cc) ---------------------------------

// A fresh installation in a folder of a scratch directory, beside which a
// test may put things "outside" it: launcher.exe, the stand-in as
// runtime\bin\java.exe and, when asked for, app.jar. The stand-in's records
// (call-N.txt, startup-N.txt, runs.txt) and scripts (script.txt,
// script-N.txt) live beside it.
struct installation {
  scratch_directory scratch;
  std::wstring base;     // the base directory, as the platform names it
  std::string launcher;  // base\launcher.exe, narrow (lossy outside the ANSI code page), for command lines

  // Lays out the installation in the folder "App", or the relative path
  // `folder`, which may name several levels, with the build's launcher as
  // launcher.exe, or another launcher of the build (`launcher_file`, a file
  // name in the bin folder, for example one built with other options).
  // Fails the current test when a file cannot be copied.
  explicit installation(bool with_archive = true, const std::wstring& folder = L"App",
                        const std::wstring& launcher_file = std::wstring());
  // Removes the whole scratch directory by \\?\ paths first, so that
  // names no plain path reaches (trailing dots, past 260 characters) go too.
  ~installation();
  installation(const installation&) = delete;
  installation& operator=(const installation&) = delete;

  // base, or base\update, joined with a relative path ('/' or '\' separated).
  std::wstring operator/(const std::wstring& relative) const;
  std::wstring staged(const std::wstring& relative) const;

  // The stand-in's script for run `run` (1 is the first), or for every run
  // without a script of its own (run 0, or no run given).
  void script(const std::string& text) const;
  void script(unsigned run, const std::string& text) const;

  // What the stand-in recorded: how often it ran, the exact command line
  // of run N, and the start-up facts of run N as key -> value. A missing
  // record of a run fails the current test.
  unsigned runs() const;
  std::string call(unsigned run) const;
  std::map<std::string, std::string> startup(unsigned run) const;
  // Any record of key=value lines beside the stand-in (startup-N.txt,
  // parent-N.txt) as key -> value.
  std::map<std::string, std::string> facts(const std::wstring& record_name) const;

  // The launch command that the launcher must build for this layout with
  // the given flags text.
  std::string expected_command(const std::string& flags_text) const;

  // Runs the launcher invoked as "<launcher>" + arguments (quoted) or
  // <launcher> + arguments (unquoted) and returns what it did.
  process_result run(const std::string& arguments = std::string(), bool quoted = true) const;
};

// Each LF as CR LF: what the launcher's standard output makes of bytes.
std::string text_mode(const std::string& bytes);

// ---- runs of the launcher (launcher_process.cc) ----------------------------

// Starts a program with exactly the given standard handles
// (STARTF_USESTDHANDLES) and waits at most `timeout_ms` for it. Returns its
// exit code; a program that fails to start or to end in time fails the test
// (and is ended). `application` may be empty (taken from the command line).
std::uint32_t run_with_handles(const std::string& application, const std::string& command_line, HANDLE input,
                               HANDLE output, HANDLE error, DWORD creation_flags = 0, DWORD timeout_ms = 60000);

// The launcher started in the background with standard output and standard
// error on pipes of its own. Standard output goes to `sink` chunk by chunk
// when one is given (from a reader thread), else into `output`.
struct launcher_process {
  HANDLE process = nullptr;
  DWORD id = 0;
  std::string output;
  std::string error;
  std::unique_ptr<pipe_reader> output_reader;
  std::unique_ptr<pipe_reader> error_reader;

  // `standard_output`: a handle to give the launcher as its standard output
  // instead of a pipe of our own (it is not closed here).
  launcher_process(const installation& install, std::function<void(const char*, std::size_t)> sink = nullptr,
                   HANDLE standard_output = nullptr);
  ~launcher_process();
  launcher_process(const launcher_process&) = delete;
  launcher_process& operator=(const launcher_process&) = delete;

  // Waits for the end (at most timeout_ms, then ends it and fails the
  // test) and for the end of its outputs (at most output_end_bound_ms
  // more: a grandchild may hold them; then fails the test); returns its
  // exit status.
  std::uint32_t wait(DWORD timeout_ms = 120000);
  // Ends it at once with TerminateProcess, as a crash or a power cut would,
  // and waits (within termination_bound_ms) until it has gone.
  void terminate();
  // Under Wine, a helper of the platform's that inherited the launcher's
  // handles was measured holding them for up to a minute under load.
  static constexpr DWORD output_end_bound_ms = 240000;
};

// Runs the launcher to its end and returns its status; output and error
// into the given strings when not null.
std::uint32_t run_launcher(const installation& install, std::string* output = nullptr, std::string* error = nullptr);

}  // namespace test_support
