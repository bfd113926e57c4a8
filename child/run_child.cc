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

std::uint32_t run_child(const std::string& command, output_stream& out, std::wstring* start_report) {
  // Both ends are created inheritable; the read end loses that below, so
  // only the write end passes to the child.
  SECURITY_ATTRIBUTES pipe_attributes{};
  pipe_attributes.nLength = sizeof pipe_attributes;
  pipe_attributes.bInheritHandle = TRUE;
  HANDLE read_raw = nullptr;
  HANDLE write_raw = nullptr;
  if (!::CreatePipe(&read_raw, &write_raw, &pipe_attributes, 0)) return failure_status;
  unique_handle read_end(read_raw);
  unique_handle write_end(write_raw);
  if (!::SetHandleInformation(read_end.get(), HANDLE_FLAG_INHERIT, 0)) return failure_status;

  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_HIDE;
  startup.hStdInput = nullptr;  // the child gets no standard input
  startup.hStdOutput = write_end.get();
  startup.hStdError = write_end.get();

  // CreateProcessA may write into its command line, so it gets a copy.
  std::vector<char> command_line(command.begin(), command.end());
  command_line.push_back('\0');
  PROCESS_INFORMATION child{};
  if (!::CreateProcessA(nullptr, command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &child)) {
    DWORD code = ::GetLastError();
    std::wstring report = describe_error(launch_error("start", widen_lossy(command), std::wstring(), code));
    report_failure(report);
    if (start_report != nullptr) *start_report = report;
    return failure_status;
  }
  unique_handle process(child.hProcess);
  unique_handle thread(child.hThread);

  raise_child_window(child.dwProcessId);

  thread.reset();
  // Our copy of the write end must go now: the pipe breaks only when every
  // holder has closed it, and the relay would otherwise never end.
  write_end.reset();

  relay_output(read_end.get(), out);
  read_end.reset();

  if (::WaitForSingleObject(process.get(), INFINITE) != WAIT_OBJECT_0) return failure_status;
  DWORD status = 0;
  // A failed read must not pass for the success status 0.
  if (!::GetExitCodeProcess(process.get(), &status)) return failure_status;
  return status;
}
