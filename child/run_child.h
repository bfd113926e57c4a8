#pragma once

#include <cstdint>
#include <string>

#include "child/output_stream.h"

// How the runtime is started beyond its command; the defaults start it as
// the console variant does.
struct child_start {
  // The application's id on the desktop (an AppUserModelID, see
  // is_valid_app_id); empty: none. With one, the child starts with it as
  // its application id (STARTF_TITLEISAPPID), so that the taskbar and the
  // Start menu group its windows under it.
  std::string app_id;
  // The runtime's console gets no window (CREATE_NO_WINDOW): for the GUI
  // build, which has no console to share. A new console started hidden can
  // still show (a default terminal that takes new consoles over does not
  // hide them), and closing it would end the application with the user's
  // work.
  bool no_console_window = false;
};

// Runs the launch command once: starts it hidden, with NUL as its standard
// input (end of input at once) and standard output and standard error
// joined on one pipe, lets it take the foreground, marks the launcher idle
// for input (the busy cursor of whoever started the launcher ends there),
// raises its first window if it already has one,
// relays everything it writes to `out` until every writer has closed the
// pipe, then waits for it without a time limit. Returns its exit code
// unchanged, or 1 when the pipe or the process cannot be created or the
// wait or the exit code read fails. Each of those failures is reported
// (one line to standard error and the debugger output), and the line is
// also stored in `start_report` when given. `start` adds what the options
// ask of the start (see child_start). Never throws for platform failures.
std::uint32_t run_child(const std::string& command, output_stream& out, std::wstring* start_report = nullptr,
                        const child_start& start = child_start());

// Copies the pipe's read end to `out` in chunks of at most 4096 bytes
// through one buffer, until ReadFile fails (the pipe is broken once every
// writer has closed it).
void relay_output(HANDLE read_end, output_stream& out);
