#pragma once

// Waits of the test programs that end by themselves: a pipe read to its end
// on a thread of its own, and a process ended and awaited, each within a
// bound, failing the current test with what it waited for when the bound
// passes. (A grandchild that inherited a pipe's write end, or a process
// that hangs, would otherwise hold a test until CTest's own timeout, which
// says nothing of what was awaited.)

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>

namespace test_support {

// How long a process may take to go once TerminateProcess was called on it.
constexpr DWORD termination_bound_ms = 10000;

// Reads one pipe on a thread of its own until every writer has closed it,
// handing each chunk to `sink` on that thread. Not movable: the thread
// holds its address.
struct pipe_reader {
  HANDLE read_end = nullptr;
  HANDLE thread = nullptr;
  std::function<void(const char*, std::size_t)> sink;
  std::atomic<bool> stopping{false};

  // Takes `pipe`, a read end (closed by the destructor); `chunks` becomes
  // the sink. Fails the current test when the thread cannot start.
  pipe_reader(HANDLE pipe, std::function<void(const char*, std::size_t)> chunks);
  // Stops a reader that is still reading (as finish(0) would, without a
  // failure) and closes the pipe's read end.
  ~pipe_reader();
  pipe_reader(const pipe_reader&) = delete;
  pipe_reader& operator=(const pipe_reader&) = delete;

  // Waits at most timeout_ms for the end of the pipe. Returns true when it
  // ended; false when it had not, after stopping the reader (its pending
  // read cancelled), so that what the sink fills is the caller's again.
  bool finish(DWORD timeout_ms);
};

// Ends a process with TerminateProcess and waits at most
// termination_bound_ms for it to go; fails the current test, naming
// `what`, when it does not.
void end_process(HANDLE process, const std::string& what);

}  // namespace test_support
