#pragma once

#include <windows.h>

#include <cstddef>

// Writes every byte to a file, pipe or console handle, however many
// WriteFile calls that takes. A write that succeeds with 0 bytes is a pipe
// in PIPE_NOWAIT mode that is full for the moment (a parent may set its end
// so): that is back-pressure, not a failure, so the write is tried again
// after a short pause (1 ms, doubling to 16 ms, back to 1 ms after any
// progress); there is no busy spin and nothing is allocated. There is no
// time limit either, as there is none for a blocking pipe whose reader
// stops reading: the writer then waits for the reader either way, and a
// reader that goes away makes the write fail (ERROR_NO_DATA), which ends
// the wait. Returns false when a WriteFile call fails.
bool write_all(HANDLE handle, const char* data, std::size_t size);
