#pragma once

// Installations of the benchmark's child started by a real launcher, for
// the benchmarks that time whole launcher runs.

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/merge_fixture.h"
#include "bench/timing.h"

// The folder of this benchmark program, where the launchers and the child
// were built.
inline std::wstring bin_directory() {
  std::vector<wchar_t> buffer(32768);
  DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  std::wstring path(buffer.data(), length);
  return path.substr(0, path.find_last_of(L'\\'));
}

// An installation below `work` whose application runs with `flags` (exits
// at once by default), started by `launcher` from the program's folder.
// Ends the program with status 2 when it cannot be laid out.
inline std::wstring make_start_layout(const std::wstring& work, const wchar_t* name, const wchar_t* launcher,
                                      const char* flags = "--exit") {
  const std::wstring base = work + L"\\" + name;
  const std::wstring bin = bin_directory();
  remove_fixture(base);
  bool ok = ::CreateDirectoryW(base.c_str(), nullptr) && ::CreateDirectoryW((base + L"\\runtime").c_str(), nullptr) &&
            ::CreateDirectoryW((base + L"\\runtime\\bin").c_str(), nullptr) &&
            ::CopyFileW((bin + L"\\" + launcher).c_str(), (base + L"\\launcher.exe").c_str(), FALSE) &&
            ::CopyFileW((bin + L"\\bench_child.exe").c_str(), (base + L"\\runtime\\bin\\java.exe").c_str(), FALSE) &&
            write_fixture_file(base + L"\\app.jar", "jar") && write_fixture_file(base + L"\\flags.txt", flags);
  if (!ok) {
    std::printf("cannot lay out %ls (%lu)\n", base.c_str(), ::GetLastError());
    std::exit(2);
  }
  return base;
}

// Runs the launcher of `base` to its end; returns the seconds it took and
// its exit status. Ends the program with status 2 when it cannot start.
inline double run_launcher(const std::wstring& base, DWORD* status) {
  std::wstring command = L"\"" + base + L"\\launcher.exe\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  double start = now_seconds();
  if (!::CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    std::printf("cannot start %ls (%lu)\n", command.c_str(), ::GetLastError());
    std::exit(2);
  }
  ::CloseHandle(process.hThread);
  ::WaitForSingleObject(process.hProcess, INFINITE);
  double seconds = now_seconds() - start;
  *status = 1;
  ::GetExitCodeProcess(process.hProcess, status);
  ::CloseHandle(process.hProcess);
  return seconds;
}
