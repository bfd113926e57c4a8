#pragma once

#include <windows.h>

#include <cstddef>

#include "child/output_tail.h"

// The launcher's standard output as the application's output reaches it:
// text mode (every LF written as CR LF, nothing else changed), held in a
// 4096-byte buffer when the output is a file or a pipe and passed on at once
// when it is a console or another character device. A write that takes
// nothing for a moment (a full PIPE_NOWAIT pipe) is waited for, without a
// time limit. After the first failed write the stream stays failed and
// drops everything without trying again; nothing is reported. There is one
// per process, owned by the entry point.
struct output_stream {
  static constexpr std::size_t capacity = 4096;

  HANDLE handle = nullptr;  // not owned: the process's standard output
  bool immediate = false;   // a character device: write each piece at once
  bool failed = false;      // no handle, or a write has failed
  std::size_t held = 0;     // bytes waiting in buffer
  // When set (a failure box may need the application's last lines), every
  // byte given to write_output is also kept here, raw; not owned.
  output_tail* tail = nullptr;
  char buffer[capacity];
};

// Sets the stream up on a handle (the process's standard output in the
// launcher). NULL or INVALID_HANDLE_VALUE gives a stream that drops all.
void open_output_stream(output_stream& stream, HANDLE handle);

// Appends bytes in text mode, and keeps them in the tail when there is one.
// Allocates nothing.
void write_output(output_stream& stream, const char* data, std::size_t size);

// Writes out what the stream holds (at exit).
void flush_output(output_stream& stream);
