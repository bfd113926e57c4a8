/*
 * Runs one child process at a time against the wall clock and blocks until it ends. Children are
 * created with handle inheritance on, so the output handles given to them must be inheritable,
 * which is what the two handle helpers provide.
 */
#include "bench/driver/timed_run.h"

#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "bench/driver/setup.h"
#include "bench/timing.h"

HANDLE error_output = nullptr;

HANDLE inheritable(HANDLE handle) {
  // Stays null if the duplication fails, so the caller sees null.
  HANDLE copy = nullptr;
  ::DuplicateHandle(::GetCurrentProcess(), handle, ::GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS);
  return copy;
}

HANDLE open_null_output() {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return ::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                       nullptr);
}

run_result run_timed(const std::wstring& command, HANDLE out, bool sample_memory) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = out;
  startup.hStdError = error_output;
  // CreateProcessW may write into its command line, so it gets a copy.
  std::wstring line = command;
  PROCESS_INFORMATION info{};
  run_result result;
  // Read once, before the loop, so a failed first attempt counts in the time.
  double start = now_seconds();
  BOOL started = FALSE;
  // Wine's CreateProcess very rarely fails with ERROR_INTERNAL_ERROR under
  // load; a real fault fails the second time too.
  for (int attempt = 0; attempt < 2 && !started; ++attempt) {
    started = ::CreateProcessW(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info);
    if (!started && ::GetLastError() != ERROR_INTERNAL_ERROR) break;
  }
  if (!started) {
    std::printf("cannot start %s (%lu)\n", narrow(command).c_str(), ::GetLastError());
    std::exit(2);
  }
  ::CloseHandle(info.hThread);
  if (sample_memory) {
    // The wait returns as soon as the process ends, so polling does not round the time up to 5 ms.
    // A program that ends within the first 5 ms keeps a peak of 0.
    while (::WaitForSingleObject(info.hProcess, 5) == WAIT_TIMEOUT) {
      PROCESS_MEMORY_COUNTERS counters{};
      counters.cb = sizeof counters;
      if (::GetProcessMemoryInfo(info.hProcess, &counters, sizeof counters))
        result.peak_working_set = std::max(result.peak_working_set, counters.PeakWorkingSetSize);
    }
  } else {
    ::WaitForSingleObject(info.hProcess, INFINITE);
  }
  result.seconds = now_seconds() - start;
  ::GetExitCodeProcess(info.hProcess, &result.status);
  ::CloseHandle(info.hProcess);
  return result;
}
