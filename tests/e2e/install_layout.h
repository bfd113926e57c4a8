#pragma once

// A throw-away installation for tests that run the built launcher (or the
// executable that the environment variable LAUNCHER_UNDER_TEST names, such
// as a branded copy): a scratch directory holding launcher.exe, the stand-in runtime as
// runtime\bin\java.exe and, when asked for, app.jar. The stand-in's records
// (call-N.txt, startup-N.txt, runs.txt) and scripts (script.txt,
// script-N.txt) live beside it; see tests/stand_in/stand_in_java.cc.

#include <windows.h>

#include <cstdint>
#include <map>
#include <string>

#include "test_support.h"

namespace e2e {

struct install_layout {
  test_support::scratch_directory scratch;
  std::wstring base;     // the base directory, as the platform names it
  std::string launcher;  // base\launcher.exe, narrow (lossy outside the ANSI code page), for command lines

  // Lays out the installation in a fresh folder of a scratch directory
  // ("App", or the relative path `folder`, which may name several levels),
  // with the build's launcher as launcher.exe, or another launcher of the
  // build (`launcher_file`, a file name in the bin folder, for example one
  // built with other options). Fails the current test when a file cannot be
  // copied.
  explicit install_layout(bool with_archive = true, const std::wstring& folder = L"App",
                          const std::wstring& launcher_file = std::wstring());

  // base joined with a relative path ('/' or '\' separated).
  std::wstring operator/(const std::wstring& relative) const;

  // The stand-in's script for every run, or for run `run` only.
  void script(const std::string& text) const;
  void script(unsigned run, const std::string& text) const;

  // What the stand-in recorded: how often it ran, the exact command line
  // of run N, and the start-up facts of run N as key -> value.
  unsigned runs() const;
  std::string call(unsigned run) const;
  std::map<std::string, std::string> startup(unsigned run) const;

  // The launch command that the launcher must build for this layout with
  // the given flags text.
  std::string expected_command(const std::string& flags_text) const;

  // Runs the launcher invoked as "<launcher>" + arguments (quoted) or
  // <launcher> + arguments (unquoted) and returns what it did.
  test_support::process_result run(const std::string& arguments = std::string(), bool quoted = true) const;
};

// Starts a program with exactly the given standard handles
// (STARTF_USESTDHANDLES) and waits at most `timeout_ms` for it. Returns its
// exit code; a program that fails to start or to end in time fails the test
// (and is ended). `application` may be empty (taken from the command line).
std::uint32_t run_with_handles(const std::string& application, const std::string& command_line, HANDLE input,
                               HANDLE output, HANDLE error, DWORD creation_flags = 0, DWORD timeout_ms = 60000);

// Each LF as CR LF: what the launcher's standard output makes of bytes.
std::string text_mode(const std::string& bytes);

}  // namespace e2e
