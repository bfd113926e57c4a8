#pragma once

// What the benchmark driver runs with: its options, its folders, and the
// installation both sides are timed in (layouts and command lines).

#include <windows.h>

#include <cstdint>
#include <string>

struct options {
  bool smoke = false;
  int rounds = 5;
  std::uint64_t relay_mib = 256;
  std::wstring launcher;  // empty: launcher.exe beside the driver; a bare name: beside the driver
  std::wstring work;      // empty: a fresh folder below the temporary folder
  std::string only;       // empty: every comparison; else start-up, relay, update
};

struct bench_setup {
  options opts;
  std::wstring bin;       // the bench programs
  std::wstring launcher;  // the launcher under test
  std::wstring work;      // scratch root
  HANDLE null_output = nullptr;
};

// Parses the command line; prints the usage and exits with 2 on anything
// it does not know.
options parse_options(int argc, char** argv);

// ANSI code page conversions, for messages and the command line.
std::string narrow(const std::wstring& text);
std::wstring widen(const char* text);

// The folder of the driver's executable, and the last name of a path.
std::wstring module_directory();
std::wstring file_name(const std::wstring& path);

// File steps of the set-up; each one that fails prints why and exits with 2.
void write_file(const std::wstring& path, const std::string& bytes);
void make_directory(const std::wstring& path);
void copy_file(const std::wstring& from, const std::wstring& to);

// base\launcher.exe, base\runtime\bin\java.exe (the bench child),
// base\app.jar and base\flags.txt with the child's options.
void make_layout(const bench_setup& setup, const std::wstring& base, const std::string& flags);

// The command line that starts the launcher of the layout at `base`.
std::wstring launcher_command(const bench_setup& setup, const std::wstring& base);
// The launch command the launcher builds from the layout, for the bare
// programs to pass to CreateProcessA unchanged.
std::wstring child_command(const std::wstring& base, const std::string& flags);
// A bare program of the bin folder with its arguments.
std::wstring bare_command(const bench_setup& setup, const wchar_t* program, const std::wstring& arguments);
