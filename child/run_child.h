#pragma once

#include <cstdint>
#include <string>

#include "child/output_stream.h"

// Runs the launch command once: starts it hidden, with NUL as its standard
// input (end of input at once) and standard output and standard error
// joined on one pipe, raises its first window if it already has one,
// relays everything it writes to `out` until every writer has closed the
// pipe, then waits for it without a time limit. Returns its exit code
// unchanged, or 1 when the pipe or the process cannot be created or the
// wait or the exit code read fails. Each of those failures is reported
// (one line to standard error and the debugger output), and the line is
// also stored in `start_report` when given. Never throws for platform
// failures.
std::uint32_t run_child(const std::string& command, output_stream& out, std::wstring* start_report = nullptr);

// Copies the pipe's read end to `out` in chunks of at most 4096 bytes
// through one buffer, until ReadFile fails (the pipe is broken once every
// writer has closed it).
void relay_output(HANDLE read_end, output_stream& out);
