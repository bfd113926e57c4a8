#include "single_instance/hand_over.h"

#include "common/unique_handle.h"
#include "single_instance/overlapped_io.h"

namespace {

// The pipe, once it has a free instance, or an error code;
// ERROR_FILE_NOT_FOUND at once while time is left.
std::uint32_t open_instance_pipe(const std::wstring& name, ULONGLONG start, DWORD bound_ms, unique_handle& pipe) {
  for (;;) {
    // Identification only: a server may learn who we are, never act as us.
    pipe = unique_handle(::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION,
                                       nullptr));
    if (pipe.valid()) return 0;
    const DWORD code = ::GetLastError();
    const DWORD left = remaining_ms(start, bound_ms);
    if (left == 0) return code == ERROR_PIPE_BUSY || code == ERROR_FILE_NOT_FOUND ? ERROR_TIMEOUT : code;
    if (code != ERROR_PIPE_BUSY) return code;
    ::WaitNamedPipeW(name.c_str(), left < 200 ? left : 200);
  }
}

}  // namespace

hand_over_result hand_over_request(const std::wstring& pipe_name, const user_identity& identity,
                                   const std::string& frame, ULONGLONG start, std::uint32_t bound_ms) {
  hand_over_result result;
  result.step = "start normally: no running instance answered through";
  unique_handle pipe;
  // An empty frame: the request would exceed the frame's bound.
  std::uint32_t code = frame.empty() ? ERROR_BUFFER_OVERFLOW : open_instance_pipe(pipe_name, start, bound_ms, pipe);
  if (code == 0) {
    DWORD server_id = 0;
    code = check_object_owner(pipe.get(), identity);
    if (code == 0) code = check_pipe_server(pipe.get(), identity, server_id);
    if (code != 0) result.step = "start normally: the instance pipe belongs to another user";
    // The running instance brings its window to the front; only a process
    // that may take the foreground can pass the right on.
    if (code == 0 && server_id != 0) ::AllowSetForegroundWindow(server_id);
  }
  if (code == 0) code = write_within(pipe.get(), frame.data(), static_cast<DWORD>(frame.size()),
                                     remaining_ms(start, bound_ms), nullptr);
  char answer = 0;
  DWORD got = 0;
  if (code == 0) code = read_within(pipe.get(), &answer, 1, remaining_ms(start, bound_ms), nullptr, &got);
  if (code == 0 && got != 1) code = ERROR_INVALID_DATA;
  result.code = code;
  if (code == ERROR_TIMEOUT) result.waited_ms = static_cast<std::uint32_t>(::GetTickCount64() - start);
  return result;
}
