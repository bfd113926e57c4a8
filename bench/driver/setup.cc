/*
 * Prepares what the comparisons run: the parsed options, a folder laid out as an installation, and
 * the command lines that start programs in it. The command functions only build strings, so
 * make_layout has to run before a launcher or child command is used. A file step that fails ends
 * the driver, so callers go on without testing for errors.
 */
#include "bench/driver/setup.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

options parse_options(int argc, char** argv) {
  options opts;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // A value option given last, without its value, fails this test in its own branch and ends in
    // the usage message.
    bool has_value = i + 1 < argc;
    if (arg == "--smoke") {
      opts.smoke = true;
      // Options apply in order: a later --relay-mib replaces this 1, and an earlier one is
      // overwritten by it.
      opts.relay_mib = 1;
    } else if (arg == "--rounds" && has_value) {
      // atoi yields 0 for text that is not a number, so such text, zero and negative values all
      // become one round.
      opts.rounds = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--relay-mib" && has_value) {
      opts.relay_mib = std::max(1ull, std::strtoull(argv[++i], nullptr, 10));
    } else if (arg == "--launcher" && has_value) {
      opts.launcher = widen(argv[++i]);
    } else if (arg == "--only" && has_value) {
      opts.only = argv[++i];
    } else if (arg == "--work" && has_value) {
      opts.work = widen(argv[++i]);
    } else {
      std::printf("usage: bench_driver [--smoke] [--rounds N] [--relay-mib N] [--launcher PATH] [--work DIR]\n"
                  "                    [--only start-up|relay|update]\n");
      std::exit(2);
    }
  }
  return opts;
}

std::string narrow(const std::wstring& text) {
  // The first call only asks for the size, which includes the terminating null because the length
  // is given as -1. If it fails, the string still gets one character, so that &result[0] is valid,
  // and the resize below then leaves it empty.
  int size = ::WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string result(static_cast<std::size_t>(size > 0 ? size : 1), '\0');
  ::WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, &result[0], size, nullptr, nullptr);
  result.resize(std::strlen(result.c_str()));
  return result;
}

std::wstring widen(const char* text) {
  int size = ::MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  std::wstring result(static_cast<std::size_t>(size > 0 ? size : 1), L'\0');
  ::MultiByteToWideChar(CP_ACP, 0, text, -1, &result[0], size);
  result.resize(std::wcslen(result.c_str()));
  return result;
}

std::wstring module_directory() {
  // Large enough for the longest path Windows supports, so no retry with a bigger buffer is
  // needed.
  std::wstring path(32768, L'\0');
  DWORD length = ::GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size()));
  path.resize(length);
  return path.substr(0, path.find_last_of(L"\\/"));
}

// With no separator, find_last_of returns npos, and npos + 1 wraps to 0, so a bare name comes back
// whole.
std::wstring file_name(const std::wstring& path) { return path.substr(path.find_last_of(L"\\/") + 1); }

void write_file(const std::wstring& path, const std::string& bytes) {
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD written = 0;
  if (file == INVALID_HANDLE_VALUE ||
      !::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
      written != bytes.size()) {
    std::printf("cannot write %s (%lu)\n", narrow(path).c_str(), ::GetLastError());
    std::exit(2);
  }
  ::CloseHandle(file);
}

void make_directory(const std::wstring& path) {
  // A directory that already exists counts as success, so a layout can be made over an earlier
  // one; copy_file and write_file replace existing files too.
  if (!::CreateDirectoryW(path.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) {
    std::printf("cannot create %s (%lu)\n", narrow(path).c_str(), ::GetLastError());
    std::exit(2);
  }
}

void copy_file(const std::wstring& from, const std::wstring& to) {
  if (!::CopyFileW(from.c_str(), to.c_str(), FALSE)) {
    std::printf("cannot copy %s (%lu)\n", narrow(from).c_str(), ::GetLastError());
    std::exit(2);
  }
}

void make_layout(const bench_setup& setup, const std::wstring& base, const std::string& flags) {
  make_directory(base);
  make_directory(base + L"\\runtime");
  make_directory(base + L"\\runtime\\bin");
  copy_file(setup.launcher, base + L"\\" + file_name(setup.launcher));
  // The bench child is stored under the name and path that child_command starts.
  copy_file(setup.bin + L"\\bench_child.exe", base + L"\\runtime\\bin\\java.exe");
  write_file(base + L"\\app.jar", std::string());
  write_file(base + L"\\flags.txt", flags);
}

std::wstring launcher_command(const bench_setup& setup, const std::wstring& base) {
  return L"\"" + base + L"\\" + file_name(setup.launcher) + L"\"";
}

std::wstring child_command(const std::wstring& base, const std::string& flags) {
  // For base C:\w and flags --exit this gives "C:\w\runtime\bin\java.exe" --exit -jar
  // "C:\w\app.jar", with the quotes keeping paths with spaces in one piece.
  return L"\"" + base + L"\\runtime\\bin\\java.exe\" " + widen(flags.c_str()) + L" -jar \"" + base + L"\\app.jar\"";
}

std::wstring bare_command(const bench_setup& setup, const wchar_t* program, const std::wstring& arguments) {
  return L"\"" + setup.bin + L"\\" + program + L"\" " + arguments;
}
