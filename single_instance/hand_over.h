#pragma once
// The second start's side: hand the request to the running instance.

#include <cstdint>
#include <string>

#include "single_instance/instance_security.h"

// How long a second start waits in all for the running instance to take
// its request (the pipe to appear, to be free, to read the request and to
// answer), in milliseconds. After it, the start goes on as an ordinary one.
constexpr std::uint32_t hand_over_bound_ms = 5000;

// Connects to the instance pipe `pipe_name` within the bound that began at
// `start` (GetTickCount64), makes sure the pipe and the
// process serving it belong to the user (anything else is a squatter and
// gets nothing, not even the request), lets the server take the
// foreground, writes the request frame and waits for the one-byte answer.
// Returns 0 once the running instance has answered. ERROR_FILE_NOT_FOUND,
// with no report, while no such pipe exists and time is left: the first
// start may not have created it yet, or may be ending. Otherwise returns the
// error code and fills `report` with the line that says why this start
// goes on as an ordinary one (describe_error's shape); nothing is written.
std::uint32_t hand_over_request(const std::wstring& pipe_name, const user_identity& identity, const std::string& frame,
                                unsigned long long start, std::uint32_t bound_ms, std::wstring& report);
