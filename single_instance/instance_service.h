#pragma once
// The first instance's side: while its application runs (and between the
// runs of an update's restart), the launcher serves two pipes on two small
// threads of their own, so that the relay loop and the wait of the launch
// cycle stay as they are:
//   - the instance pipe, where second starts hand over their requests: each
//     valid frame is queued, the application is brought to the front, and
//     the start gets its one-byte answer; a malformed, oversized or late
//     frame is dropped with no answer;
//   - the delivery pipe, whose name only the runtime learns (from the
//     environment), where the queued frames go to the application, one at a
//     time, each kept until the application has answered it, so that one
//     that arrives while no runtime listens (before it listens, during an
//     update's restart) waits for the next.

#include <windows.h>

#include <cstdint>
#include <string>

#include "common/unique_handle.h"
#include "single_instance/instance_security.h"
#include "single_instance/request_queue.h"

// How long the first instance gives one second start to send its frame,
// and to read the answer, in milliseconds.
constexpr DWORD serve_bound_ms = 2000;

struct instance_service {
  unique_handle instance_pipe;  // message mode, overlapped
  unique_handle delivery_pipe;  // byte mode, overlapped; may be empty
  unique_handle stop{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  request_queue queue;
  unique_handle serving;     // the threads
  unique_handle delivering;

  instance_service() = default;
  instance_service(const instance_service&) = delete;
  instance_service& operator=(const instance_service&) = delete;
  // Stops both threads (waiting a moment for each) before the pipes close.
  ~instance_service();
};

// Creates one end of a local pipe of one instance that only the user and
// SYSTEM may open (FILE_FLAG_FIRST_PIPE_INSTANCE where the platform honours
// it, PIPE_REJECT_REMOTE_CLIENTS). Returns 0 or the system error code.
std::uint32_t create_local_pipe(const std::wstring& name, bool message_mode, const owned_descriptor& security,
                                unique_handle& pipe);

// Starts the threads once the pipes are in `service`, which must stay
// where it is until it goes. Returns 0 or the system error code.
std::uint32_t start_instance_service(instance_service& service);
