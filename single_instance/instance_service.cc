#include "single_instance/instance_service.h"

#include <exception>

#include "single_instance/instance_message.h"
#include "single_instance/overlapped_io.h"
#include "single_instance/raise_instance_window.h"
#include "single_instance/started_processes.h"

namespace {

// Waits for the next client of a pipe; 0 once one is connected.
std::uint32_t connect_client(HANDLE pipe, HANDLE stop) {
  unique_handle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!event.valid()) return ::GetLastError();
  OVERLAPPED io{};
  io.hEvent = event.get();
  const DWORD start_error = ::ConnectNamedPipe(pipe, &io) ? 0 : ::GetLastError();
  // A client that came between the disconnect and this call is connected
  // already; no operation was started.
  if (start_error == ERROR_PIPE_CONNECTED) return 0;
  return finish_io(pipe, io, start_error, INFINITE, stop);
}

// One second start: its frame, within the bound, then the answer.
std::uint32_t serve_one_start(instance_service& service, std::string& buffer) {
  HANDLE pipe = service.instance_pipe.get();
  HANDLE stop = service.stop.get();
  DWORD got = 0;
  // A message longer than the buffer ends with ERROR_MORE_DATA: dropped.
  std::uint32_t code = read_within(pipe, &buffer[0], static_cast<DWORD>(buffer.size()), serve_bound_ms, stop, &got);
  if (code != 0) return code;
  if (!valid_instance_frame(std::string_view(buffer.data(), got))) return ERROR_INVALID_DATA;
  // A full queue drops the request, but the start was answered and the
  // application still comes to the front.
  add_request(service.queue, buffer.substr(0, got));
  raise_instance_window();
  const char answer = 1;
  code = write_within(pipe, &answer, 1, serve_bound_ms, stop);
  if (code != 0) return code;
  // Disconnecting throws away what the client has not read yet: wait for
  // it to close its end (the read then fails with a broken pipe).
  char none = 0;
  code = read_within(pipe, &none, 1, serve_bound_ms, stop, &got);
  return code == ERROR_OPERATION_ABORTED ? code : 0;
}

DWORD WINAPI serve_starts(void* context) {
  auto& service = *static_cast<instance_service*>(context);
  try {
    std::string buffer(instance_frame_max_size, '\0');
    for (;;) {
      std::uint32_t code = connect_client(service.instance_pipe.get(), service.stop.get());
      // A client that closed before the connect (ERROR_NO_DATA) is no
      // failure of the pipe; anything else ends the service.
      if (code != 0 && code != ERROR_NO_DATA) return code;
      if (code == 0 && serve_one_start(service, buffer) == ERROR_OPERATION_ABORTED) return 0;
      ::DisconnectNamedPipe(service.instance_pipe.get());
    }
  } catch (const std::exception&) {
    // Out of memory: later starts find no answer and start normally.
    return ERROR_OUTOFMEMORY;
  }
}

// Cancels a read still pending and waits for its end, so that its
// OVERLAPPED may go.
void end_read(HANDLE pipe, OVERLAPPED& io, bool pending) {
  if (!pending) return;
  ::CancelIoEx(pipe, &io);
  DWORD unused = 0;
  ::GetOverlappedResult(pipe, &io, &unused, TRUE);
}

// Hands the queued frames to the connected runtime, each one after the
// runtime has answered the one before. A read for that answer is always
// pending: it also ends, with a broken pipe, as soon as the runtime goes,
// so the next runtime can connect at once. Returns why the connection
// ended.
std::uint32_t deliver_while_connected(instance_service& service) {
  HANDLE pipe = service.delivery_pipe.get();
  unique_handle read_event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!read_event.valid()) return ::GetLastError();
  OVERLAPPED reading{};
  reading.hEvent = read_event.get();
  char answer = 0;
  bool in_flight = false;
  std::string frame;
  std::uint32_t code = 0;
  while (code == 0) {
    DWORD start_error = ::ReadFile(pipe, &answer, 1, nullptr, &reading) ? 0 : ::GetLastError();
    if (start_error != 0 && start_error != ERROR_IO_PENDING) return start_error;
    for (;;) {
      if (!in_flight && oldest_request(service.queue, frame)) {
        code = write_within(pipe, frame.data(), static_cast<DWORD>(frame.size()), INFINITE, service.stop.get());
        if (code != 0) break;
        in_flight = true;
      }
      HANDLE waits[3] = {service.stop.get(), read_event.get(), service.queue.added.get()};
      const DWORD woken = ::WaitForMultipleObjects(3, waits, FALSE, INFINITE);
      if (woken == WAIT_OBJECT_0 + 2) continue;
      if (woken != WAIT_OBJECT_0 + 1) {
        code = ERROR_OPERATION_ABORTED;
        break;
      }
      DWORD got = 0;
      if (!::GetOverlappedResult(pipe, &reading, &got, FALSE)) return ::GetLastError();
      // An answer to nothing is a runtime that does not speak this protocol.
      if (!in_flight || got != 1) return ERROR_INVALID_DATA;
      drop_oldest_request(service.queue);
      in_flight = false;
      break;  // the next read for the next answer
    }
  }
  end_read(pipe, reading, true);
  return code;
}

DWORD WINAPI deliver_requests(void* context) {
  auto& service = *static_cast<instance_service*>(context);
  try {
    for (;;) {
      std::uint32_t code = connect_client(service.delivery_pipe.get(), service.stop.get());
      if (code != 0 && code != ERROR_NO_DATA) return code;
      // Only a process this launcher started takes the requests, where the
      // platform names the client; the pipe's name alone keeps others out
      // where it does not.
      ULONG client = 0;
      if (code == 0 && ::GetNamedPipeClientProcessId(service.delivery_pipe.get(), &client) &&
          !is_started_process(client))
        code = ERROR_ACCESS_DENIED;
      if (code == 0 && deliver_while_connected(service) == ERROR_OPERATION_ABORTED) return 0;
      ::DisconnectNamedPipe(service.delivery_pipe.get());
    }
  } catch (const std::exception&) {
    return ERROR_OUTOFMEMORY;
  }
}

// Stops a thread of the service: true once it has ended.
bool thread_ended(unique_handle& thread) {
  return !thread.valid() || ::WaitForSingleObject(thread.get(), 2000) == WAIT_OBJECT_0;
}

}  // namespace

instance_service::~instance_service() {
  if (stop.valid()) ::SetEvent(stop.get());
  const bool serving_ended = thread_ended(serving);
  const bool delivering_ended = thread_ended(delivering);
  // A thread that has not ended may still use its pipe; the process ends
  // soon and closes it then.
  if (!serving_ended) instance_pipe.release();
  if (!delivering_ended) delivery_pipe.release();
}

std::uint32_t create_local_pipe(const std::wstring& name, bool message_mode, const owned_descriptor& security,
                                unique_handle& pipe) {
  const DWORD mode = (message_mode ? PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE : PIPE_TYPE_BYTE | PIPE_READMODE_BYTE) |
                     PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS;
  // One instance: a second start waits for the pipe to be free rather than
  // meeting a second instance that someone else may have created.
  pipe = unique_handle(::CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE | FILE_FLAG_OVERLAPPED,
                                          mode, 1, 65536, 65536, 0,
                                          const_cast<SECURITY_ATTRIBUTES*>(&security.attributes)));
  return pipe.valid() ? 0 : ::GetLastError();
}

std::uint32_t start_instance_service(instance_service& service) {
  if (!service.stop.valid() || !service.queue.added.valid()) return ::GetLastError();
  service.serving = unique_handle(::CreateThread(nullptr, 0, serve_starts, &service, 0, nullptr));
  if (!service.serving.valid()) return ::GetLastError();
  if (service.delivery_pipe.valid())
    service.delivering = unique_handle(::CreateThread(nullptr, 0, deliver_requests, &service, 0, nullptr));
  return 0;
}
