/*
 * Starts programs with chosen standard handles and turns a missed time bound into a test failure
 * instead of a hang. Both run_with_handles, which waits, and launcher_process, which runs in the
 * background, start their child through start_with_handles. A launcher_process keeps its child's
 * handle from the constructor until wait() closes it; wait() also finishes the pipe readers, so
 * the captured strings are meant to be read after it. terminate() only ends the child: wait() or
 * the destructor still has to follow to collect the rest.
 */
#include <gtest/gtest.h>

#include <vector>

#include "install_fixture.h"

namespace test_support {

namespace {

// Starts a program with exactly these standard handles
// (STARTF_USESTDHANDLES, inherited). Wine's CreateProcess very rarely fails
// with ERROR_INTERNAL_ERROR under load; a real fault fails twice. On
// failure, GetLastError holds the second attempt's error.
bool start_with_handles(const std::string& application, const std::string& command_line, HANDLE input,
                        HANDLE output, HANDLE error, DWORD creation_flags, PROCESS_INFORMATION* child) {
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = output;
  startup.hStdError = error;
  // CreateProcessA takes a writable, NUL-terminated command line, so the string is copied; both
  // attempts use the same buffer.
  std::vector<char> line(command_line.begin(), command_line.end());
  line.push_back('\0');
  // Inheritance is on (TRUE), so the child gets every inheritable handle of this process, not just
  // the three above. Callers therefore clear the flag on pipe ends that the child must not hold.
  auto start = [&] {
    return ::CreateProcessA(application.empty() ? nullptr : application.c_str(), line.data(), nullptr, nullptr,
                            TRUE, creation_flags, nullptr, nullptr, &startup, child) != 0;
  };
  return start() || (::GetLastError() == ERROR_INTERNAL_ERROR && start());
}

}  // namespace

// Returns 0 when the program could not start or overran its time, so 0 alone does not mean
// success: the recorded test failure tells the cases apart. The three standard handles stay open
// and remain the caller's.
std::uint32_t run_with_handles(const std::string& application, const std::string& command_line, HANDLE input,
                               HANDLE output, HANDLE error, DWORD creation_flags, DWORD timeout_ms) {
  PROCESS_INFORMATION child{};
  if (!start_with_handles(application, command_line, input, output, error, creation_flags, &child)) {
    DWORD code = ::GetLastError();
    ADD_FAILURE() << "cannot start [" << command_line << "], error " << code;
    return 0;
  }
  ::CloseHandle(child.hThread);
  DWORD status = 0;
  if (::WaitForSingleObject(child.hProcess, timeout_ms) != WAIT_OBJECT_0) {
    ADD_FAILURE() << "[" << command_line << "] did not end within " << timeout_ms << " ms; ending it";
    end_process(child.hProcess, "[" + command_line + "]");
  } else {
    ::GetExitCodeProcess(child.hProcess, &status);
  }
  ::CloseHandle(child.hProcess);
  return status;
}

// After a failed start `process` stays null, which makes wait() return 0xDEAD and the destructor
// do nothing. The default sinks capture `this`, so the object must stay in place while the readers
// run.
launcher_process::launcher_process(const installation& install, std::function<void(const char*, std::size_t)> sink,
                                   HANDLE standard_output) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE out_read = nullptr, out_write = nullptr, err_read = nullptr, err_write = nullptr;
  if (standard_output == nullptr) {
    ::CreatePipe(&out_read, &out_write, &inherit, 0);
    ::SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
  }
  ::CreatePipe(&err_read, &err_write, &inherit, 0);
  ::SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);

  const std::string command = "\"" + install.launcher + "\"";
  PROCESS_INFORMATION child{};
  bool started = start_with_handles(std::string(), command, nullptr,
                                    standard_output != nullptr ? standard_output : out_write, err_write, 0, &child);
  // Saved now, because the CloseHandle calls below may change the last error.
  DWORD start_error = ::GetLastError();
  // Our copies of the write ends close now, or the readers would never see
  // the end of the launcher's output.
  if (out_write != nullptr) ::CloseHandle(out_write);
  ::CloseHandle(err_write);
  // No reader exists on this path, so the read ends are closed here.
  if (!started) {
    ADD_FAILURE() << "cannot start " << command << ", error " << start_error;
    if (out_read != nullptr) ::CloseHandle(out_read);
    ::CloseHandle(err_read);
    return;
  }
  ::CloseHandle(child.hThread);
  process = child.hProcess;
  id = child.dwProcessId;
  // Null when the caller gave its own standard output: then there is no output reader and `output`
  // stays empty, as it also does with a sink of the caller's.
  if (out_read != nullptr) {
    if (!sink) sink = [this](const char* data, std::size_t size) { output.append(data, size); };
    output_reader = std::make_unique<pipe_reader>(out_read, sink);
  }
  error_reader = std::make_unique<pipe_reader>(err_read, [this](const char* data, std::size_t size) {
    error.append(data, size);
  });
}

launcher_process::~launcher_process() {
  if (process != nullptr) {
    // A test that left it running is done with it.
    if (::WaitForSingleObject(process, 0) != WAIT_OBJECT_0) end_process(process, "the launcher");
    // The process has ended by now, so no time is allowed for it; the call finishes the readers
    // and closes the handle.
    wait(0);
  }
}

// Works once per started launcher: it closes the handle and clears `process`, so a second call
// returns 0xDEAD at once.
std::uint32_t launcher_process::wait(DWORD timeout_ms) {
  if (process == nullptr) return 0xDEAD;
  if (::WaitForSingleObject(process, timeout_ms) != WAIT_OBJECT_0) {
    ADD_FAILURE() << "the launcher did not end within " << timeout_ms << " ms; ending it";
    end_process(process, "the launcher");
  }
  // The readers end when every holder of the pipes' write ends is gone; a
  // grandchild may still hold them for a while, but not for ever.
  if (output_reader && !output_reader->finish(output_end_bound_ms))
    ADD_FAILURE() << "the launcher's standard output did not end within " << output_end_bound_ms
                  << " ms of the launcher's end: a process it left behind still holds the pipe";
  if (error_reader && !error_reader->finish(output_end_bound_ms))
    ADD_FAILURE() << "the launcher's standard error did not end within " << output_end_bound_ms
                  << " ms of the launcher's end: a process it left behind still holds the pipe";
  output_reader.reset();
  error_reader.reset();
  DWORD status = 0;
  if (!::GetExitCodeProcess(process, &status)) {
    DWORD code = ::GetLastError();
    ADD_FAILURE() << "cannot read the launcher's exit status, error " << code;
  }
  ::CloseHandle(process);
  process = nullptr;
  return status;
}

// The handle stays open, so a later wait() still finishes the outputs and returns the exit status
// set here, 0xDEAD.
void launcher_process::terminate() {
  ASSERT_NE(process, nullptr);
  BOOL ended = ::TerminateProcess(process, 0xDEAD);
  DWORD code = ::GetLastError();
  ASSERT_TRUE(ended) << "cannot end the launcher, error " << code;
  ASSERT_EQ(::WaitForSingleObject(process, termination_bound_ms), WAIT_OBJECT_0)
      << "the launcher did not end within " << termination_bound_ms << " ms of TerminateProcess";
}

std::uint32_t run_launcher(const installation& install, std::string* output, std::string* error) {
  launcher_process launcher(install);
  std::uint32_t status = launcher.wait();
  if (output != nullptr) *output = launcher.output;
  if (error != nullptr) *error = launcher.error;
  return status;
}

}  // namespace test_support
