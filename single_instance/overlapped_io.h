#pragma once
// One overlapped pipe operation carried to its end within a bound, so that
// a peer that stops answering can hold up neither a second start nor the
// first instance's service.

#include <windows.h>

#include <cstdint>

// Finishes an operation started on `handle` with `io` (whose hEvent is a
// manual-reset event): `start_error` is 0 when the
// call returned TRUE, else GetLastError read right after it. Waits at most
// `wait_ms` (INFINITE for no bound), and ends early when `stop` (may be
// NULL) is signalled. Returns 0 with the bytes moved in `transferred`, the
// operation's error code, ERROR_TIMEOUT after the bound or
// ERROR_OPERATION_ABORTED on stop; on both of those the operation is
// cancelled and has ended when this returns, so `io` and the buffer may go.
std::uint32_t finish_io(HANDLE handle, OVERLAPPED& io, DWORD start_error, DWORD wait_ms, HANDLE stop,
                        DWORD* transferred = nullptr);

// ReadFile or WriteFile through finish_io; a write that moves less than
// `size` gives ERROR_WRITE_FAULT.
std::uint32_t transfer_within(HANDLE handle, bool write, void* buffer, DWORD size, DWORD wait_ms, HANDLE stop,
                              DWORD* transferred = nullptr);
inline std::uint32_t read_within(HANDLE handle, void* buffer, DWORD size, DWORD wait_ms, HANDLE stop,
                                 DWORD* transferred) {
  return transfer_within(handle, false, buffer, size, wait_ms, stop, transferred);
}
inline std::uint32_t write_within(HANDLE handle, const void* data, DWORD size, DWORD wait_ms, HANDLE stop) {
  return transfer_within(handle, true, const_cast<void*>(data), size, wait_ms, stop);
}

// What is left of a bound that began at `start` (GetTickCount64), in
// milliseconds; 0 once it has passed.
DWORD remaining_ms(ULONGLONG start, DWORD bound_ms);
