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
  std::vector<char> line(command_line.begin(), command_line.end());
  line.push_back('\0');
  auto start = [&] {
    return ::CreateProcessA(application.empty() ? nullptr : application.c_str(), line.data(), nullptr, nullptr,
                            TRUE, creation_flags, nullptr, nullptr, &startup, child) != 0;
  };
  return start() || (::GetLastError() == ERROR_INTERNAL_ERROR && start());
}

void drain(HANDLE read_end, std::function<void(const char*, std::size_t)> sink, std::string* into) {
  std::vector<char> chunk(65536);
  DWORD got = 0;
  while (::ReadFile(read_end, chunk.data(), static_cast<DWORD>(chunk.size()), &got, nullptr)) {
    if (sink)
      sink(chunk.data(), got);
    else
      into->append(chunk.data(), got);
  }
  ::CloseHandle(read_end);
}

}  // namespace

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
    ::TerminateProcess(child.hProcess, 0xDEAD);
    ADD_FAILURE() << "[" << command_line << "] did not end within " << timeout_ms << " ms";
  } else {
    ::GetExitCodeProcess(child.hProcess, &status);
  }
  ::CloseHandle(child.hProcess);
  return status;
}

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
  DWORD start_error = ::GetLastError();
  // Our copies of the write ends close now, or the readers would never see
  // the end of the launcher's output.
  if (out_write != nullptr) ::CloseHandle(out_write);
  ::CloseHandle(err_write);
  if (!started) {
    ADD_FAILURE() << "cannot start " << command << ", error " << start_error;
    if (out_read != nullptr) ::CloseHandle(out_read);
    ::CloseHandle(err_read);
    return;
  }
  ::CloseHandle(child.hThread);
  process = child.hProcess;
  id = child.dwProcessId;
  if (out_read != nullptr) output_reader = std::thread(drain, out_read, sink, &output);
  error_reader = std::thread(drain, err_read, nullptr, &error);
}

launcher_process::~launcher_process() {
  if (process != nullptr) {
    if (::WaitForSingleObject(process, 0) != WAIT_OBJECT_0) ::TerminateProcess(process, 0xDEAD);
    wait(0);
  }
}

std::uint32_t launcher_process::wait(DWORD timeout_ms) {
  if (process == nullptr) return 0xDEAD;
  if (::WaitForSingleObject(process, timeout_ms) != WAIT_OBJECT_0) {
    ADD_FAILURE() << "the launcher did not end within " << timeout_ms << " ms; ending it";
    ::TerminateProcess(process, 0xDEAD);
    ::WaitForSingleObject(process, INFINITE);
  }
  // The readers end when every holder of the pipes' write ends is gone; a
  // grandchild may still hold them for a while.
  if (output_reader.joinable()) output_reader.join();
  if (error_reader.joinable()) error_reader.join();
  DWORD status = 0;
  ::GetExitCodeProcess(process, &status);
  ::CloseHandle(process);
  process = nullptr;
  return status;
}

void launcher_process::terminate() {
  ASSERT_NE(process, nullptr);
  ASSERT_TRUE(::TerminateProcess(process, 0xDEAD)) << "error " << ::GetLastError();
  ::WaitForSingleObject(process, INFINITE);
}

std::uint32_t run_launcher(const installation& install, std::string* output, std::string* error) {
  launcher_process launcher(install);
  std::uint32_t status = launcher.wait();
  if (output != nullptr) *output = launcher.output;
  if (error != nullptr) *error = launcher.error;
  return status;
}

}  // namespace test_support
