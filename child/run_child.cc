#include "child/run_child.h"

#include <windows.h>

#include <vector>

#include "child/raise_child_window.h"
#include "common/code_page.h"
#include "common/launch_error.h"
#include "common/report.h"
#include "common/unique_handle.h"

namespace {

constexpr std::uint32_t failure_status = 1;

// Reports a failed step of the run (its report line goes to standard error
// and the debugger, and to `start_report` for a failure box) and gives the
// status for it. `code` is GetLastError as read right after the call.
std::uint32_t fail_run(const char* step, const std::string& command, DWORD code, std::wstring* start_report) {
  std::wstring report = describe_error(launch_error(step, widen_lossy(command), std::wstring(), code));
  report_failure(report);
  if (start_report != nullptr) *start_report = report;
  return failure_status;
}

// The child's standard input: NUL, which reads as end of input at once. A
// NULL hStdInput is not "no input" on Windows 8 and later: a console program
// that gets a new console (the runtime, started by a GUI launcher) finds a
// handle to that hidden console there, and System.in blocks on it forever.
// Inheritable, so that it passes with the pipe's write end. Should the NUL
// device be unavailable (its driver can be disabled), the child is started
// without, as before: its output and status matter more than its input.
unique_handle open_null_input() {
  SECURITY_ATTRIBUTES inherit{};
  inherit.nLength = sizeof inherit;
  inherit.bInheritHandle = TRUE;
  return unique_handle(::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                     OPEN_EXISTING, 0, nullptr));
}

// Whoever started the launcher (Explorer) shows the busy cursor until the
// launcher is idle for input (WaitForInputIdle) or for up to several
// seconds. A GUI process becomes idle when it first asks for a message and
// finds none; the launcher never pumps messages, so it asks once, taking
// nothing from its queue. Asking for thread messages only (hWnd -1) is what
// Wine, too, counts as waiting for input.
void signal_input_idle() {
  MSG message;
  ::PeekMessageW(&message, reinterpret_cast<HWND>(-1), 0, 0, PM_NOREMOVE);
}

}  // namespace

void relay_output(HANDLE read_end, output_stream& out) {
  char chunk[4096];
  for (;;) {
    DWORD length = 0;
    if (!::ReadFile(read_end, chunk, sizeof chunk, &length, nullptr)) break;
    // A successful read of 0 bytes is a 0-byte write by the child, not the
    // end of its output: only a failed read (broken pipe) ends the relay.
    // The outcome of the write is not looked at: a failed output drops the
    // rest, and the child must still be drained so that it never blocks.
    if (length > 0) write_output(out, chunk, length);
  }
}

std::uint32_t run_child(const std::string& command, output_stream& out, std::wstring* start_report,
                        const child_start& start) {
  // Both ends are created inheritable; the read end loses that below, so
  // only the write end passes to the child.
  SECURITY_ATTRIBUTES pipe_attributes{};
  pipe_attributes.nLength = sizeof pipe_attributes;
  pipe_attributes.bInheritHandle = TRUE;
  HANDLE read_raw = nullptr;
  HANDLE write_raw = nullptr;
  if (!::CreatePipe(&read_raw, &write_raw, &pipe_attributes, 0))
    return fail_run("create the pipe for", command, ::GetLastError(), start_report);
  unique_handle read_end(read_raw);
  unique_handle write_end(write_raw);
  if (!::SetHandleInformation(read_end.get(), HANDLE_FLAG_INHERIT, 0))
    return fail_run("make the pipe's read end uninheritable for", command, ::GetLastError(), start_report);
  unique_handle input = open_null_input();

  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_HIDE;
  startup.hStdInput = input.valid() ? input.get() : nullptr;
  startup.hStdOutput = write_end.get();
  startup.hStdError = write_end.get();
  if (!start.app_id.empty()) {
    // lpTitle carries the id instead of a console title (STARTUPINFO). The
    // id is ASCII, so the ANSI call passes it unchanged; CreateProcessA only
    // reads it.
    startup.dwFlags |= STARTF_TITLEISAPPID;
    startup.lpTitle = const_cast<char*>(start.app_id.c_str());
  }

  // CreateProcessA may write into its command line, so it gets a copy.
  std::vector<char> command_line(command.begin(), command.end());
  command_line.push_back('\0');
  PROCESS_INFORMATION child{};
  const DWORD creation_flags = start.no_console_window ? CREATE_NO_WINDOW : 0;
  if (!::CreateProcessA(nullptr, command_line.data(), nullptr, nullptr, TRUE, creation_flags, nullptr, nullptr,
                        &startup, &child))
    return fail_run("start", command, ::GetLastError(), start_report);
  unique_handle process(child.hProcess);
  unique_handle thread(child.hThread);
  // The child holds its own copy now.
  input.reset();

  // The launcher, started for the user's click, may set the foreground;
  // the runtime, started later by a process without a window, may not, so
  // its first window could open behind others. The right is passed on. A
  // launcher that has no such right itself has none to pass, and nothing
  // else would change then: the result is ignored on purpose.
  ::AllowSetForegroundWindow(child.dwProcessId);
  signal_input_idle();

  raise_child_window(child.dwProcessId);

  thread.reset();
  // Our copy of the write end must go now: the pipe breaks only when every
  // holder has closed it, and the relay would otherwise never end.
  write_end.reset();

  relay_output(read_end.get(), out);
  read_end.reset();

  if (::WaitForSingleObject(process.get(), INFINITE) != WAIT_OBJECT_0)
    return fail_run("wait for", command, ::GetLastError(), start_report);
  DWORD status = 0;
  // A failed read must not pass for the success status 0.
  if (!::GetExitCodeProcess(process.get(), &status))
    return fail_run("read the exit status of", command, ::GetLastError(), start_report);
  return status;
}
