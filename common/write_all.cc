/*
 * Writes a whole buffer to a handle in pieces, pausing and trying again when a write succeeds but
 * takes no bytes.
 */
#include "common/write_all.h"

namespace {

constexpr DWORD first_pause_ms = 1;
constexpr DWORD longest_pause_ms = 16;
// WriteFile takes a DWORD count; larger requests go in pieces.
constexpr std::size_t largest_write = 1u << 30;

}  // namespace

bool write_all(HANDLE handle, const char* data, std::size_t size) {
  DWORD pause_ms = first_pause_ms;
  while (size > 0) {
    DWORD request = static_cast<DWORD>(size < largest_write ? size : largest_write);
    DWORD written = 0;
    if (!::WriteFile(handle, data, request, &written, nullptr)) return false;
    if (written == 0) {
      ::Sleep(pause_ms);
      // Pauses run 1, 2, 4, 8, then 16 ms, and start again from 1 once bytes go through.
      if (pause_ms < longest_pause_ms) pause_ms *= 2;
      continue;
    }
    pause_ms = first_pause_ms;
    data += written;
    size -= written;
  }
  return true;
}
