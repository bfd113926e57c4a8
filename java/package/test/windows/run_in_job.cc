// run_in_job COMMAND_LINE: starts COMMAND_LINE in a job object and waits
// until every process of the job has ended, not only the first one: an
// NSIS uninstaller run with /S copies itself to %TEMP% and returns at
// once while the copy does the work. Exits with the first process's
// exit code, or 250 and a line on standard error when it cannot.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

int fail(const char* step) {
  std::fprintf(stderr, "run_in_job: %s: (%lu)\n", step, ::GetLastError());
  return 250;
}

// The command line after this program's own first token.
const wchar_t* rest_of_command_line() {
  const wchar_t* p = ::GetCommandLineW();
  bool quoted = false;
  for (; *p && (quoted || (*p != L' ' && *p != L'\t')); ++p) {
    if (*p == L'"') quoted = !quoted;
  }
  while (*p == L' ' || *p == L'\t') ++p;
  return p;
}

}  // namespace

int main() {
  std::wstring command = rest_of_command_line();
  if (command.empty()) {
    std::fprintf(stderr, "usage: run_in_job COMMAND_LINE\n");
    return 250;
  }
  HANDLE job = ::CreateJobObjectW(nullptr, nullptr);
  if (!job) return fail("CreateJobObjectW");
  HANDLE port = ::CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1);
  if (!port) return fail("CreateIoCompletionPort");
  JOBOBJECT_ASSOCIATE_COMPLETION_PORT association{};
  association.CompletionKey = job;
  association.CompletionPort = port;
  if (!::SetInformationJobObject(job, JobObjectAssociateCompletionPortInformation, &association, sizeof association)) {
    return fail("SetInformationJobObject");
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // Suspended, so that it is in the job before it can start another process.
  if (!::CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr, &startup,
                        &process)) {
    return fail("CreateProcessW");
  }
  if (!::AssignProcessToJobObject(job, process.hProcess)) return fail("AssignProcessToJobObject");
  if (::ResumeThread(process.hThread) == static_cast<DWORD>(-1)) return fail("ResumeThread");
  for (;;) {
    DWORD message = 0;
    ULONG_PTR key = 0;
    LPOVERLAPPED overlapped = nullptr;
    if (!::GetQueuedCompletionStatus(port, &message, &key, &overlapped, 600000)) return fail("GetQueuedCompletionStatus");
    if (key == reinterpret_cast<ULONG_PTR>(job) && message == JOB_OBJECT_MSG_ACTIVE_PROCESS_ZERO) break;
  }
  if (::WaitForSingleObject(process.hProcess, INFINITE) != WAIT_OBJECT_0) return fail("WaitForSingleObject");
  DWORD code = 0;
  if (!::GetExitCodeProcess(process.hProcess, &code)) return fail("GetExitCodeProcess");
  return static_cast<int>(code);
}
