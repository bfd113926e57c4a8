#pragma once
// The second start's side: hand the request to the running instance.

#include <cstdint>
#include <string>

#include "single_instance/instance_security.h"

// How long a second start waits in all for the running instance to take
// its request (the pipe to appear, to be free, to read the request and to
// answer), in milliseconds. After it, the start goes on as an ordinary one.
constexpr std::uint32_t hand_over_bound_ms = 5000;

// Why a hand-over failed: the system error code (0: it succeeded), the
// step for the report line that says why the start goes on as an ordinary
// one, and how long it waited when it gave up at the bound.
struct hand_over_result {
  std::uint32_t code = 0;
  const char* step = "";
  std::uint32_t waited_ms = 0;
};

// Connects to the instance pipe `pipe_name` within the bound that began at
// `start` (GetTickCount64), makes sure the pipe and the process serving it
// belong to the user (anything else is a squatter and gets nothing, not
// even the request), lets the server take the foreground, writes the
// request frame and waits for the one-byte answer. Code 0 once the running
// instance has answered; ERROR_FILE_NOT_FOUND while no such pipe exists and
// time is left (the first start may not have created it yet, or may be
// ending); otherwise nothing was written past the checks.
hand_over_result hand_over_request(const std::wstring& pipe_name, const user_identity& identity,
                                   const std::string& frame, unsigned long long start, std::uint32_t bound_ms);
