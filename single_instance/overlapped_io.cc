#include "single_instance/overlapped_io.h"

#include "common/unique_handle.h"

std::uint32_t finish_io(HANDLE handle, OVERLAPPED& io, DWORD start_error, DWORD wait_ms, HANDLE stop,
                        DWORD* transferred) {
  DWORD moved = 0;
  if (start_error != 0 && start_error != ERROR_IO_PENDING) return start_error;
  if (start_error == ERROR_IO_PENDING) {
    HANDLE waits[2] = {io.hEvent, stop};
    DWORD woken = ::WaitForMultipleObjects(stop != nullptr ? 2 : 1, waits, FALSE, wait_ms);
    if (woken != WAIT_OBJECT_0) {
      // The operation must have ended before its OVERLAPPED and buffer go:
      // cancel it, then wait for its completion, whichever way it ends.
      ::CancelIoEx(handle, &io);
      ::GetOverlappedResult(handle, &io, &moved, TRUE);
      return woken == WAIT_TIMEOUT ? ERROR_TIMEOUT : ERROR_OPERATION_ABORTED;
    }
  }
  if (!::GetOverlappedResult(handle, &io, &moved, FALSE)) return ::GetLastError();
  if (transferred != nullptr) *transferred = moved;
  return 0;
}

namespace {

// A manual-reset event for one operation; the platform resets it when the
// operation starts.
unique_handle io_event() { return unique_handle(::CreateEventW(nullptr, TRUE, FALSE, nullptr)); }

}  // namespace

std::uint32_t transfer_within(HANDLE handle, bool write, void* buffer, DWORD size, DWORD wait_ms, HANDLE stop,
                              DWORD* transferred) {
  unique_handle event = io_event();
  if (!event.valid()) return ::GetLastError();
  OVERLAPPED io{};
  io.hEvent = event.get();
  const BOOL started = write ? ::WriteFile(handle, buffer, size, nullptr, &io) : ::ReadFile(handle, buffer, size, nullptr, &io);
  DWORD moved = 0;
  std::uint32_t code = finish_io(handle, io, started ? 0 : ::GetLastError(), wait_ms, stop, &moved);
  if (transferred != nullptr) *transferred = moved;
  // A write ends when all of it is in the pipe.
  return code != 0 || !write || moved == size ? code : ERROR_WRITE_FAULT;
}

DWORD remaining_ms(ULONGLONG start, DWORD bound_ms) {
  const ULONGLONG elapsed = ::GetTickCount64() - start;
  return elapsed >= bound_ms ? 0 : static_cast<DWORD>(bound_ms - elapsed);
}
