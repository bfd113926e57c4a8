#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The size-query loop of the Win32 calls that fill a caller's buffer with a
// name (GetFinalPathNameByHandleW, GetShortPathNameW, GetModuleFileNameW).
// Each says "too small" its own way (the size needed, or the buffer's own
// size), and a driver or a hooking layer may break either contract, so the
// loop trusts no answer to make progress: each round at least doubles the
// buffer, and no buffer grows beyond growing_buffer_limit characters. Pure,
// so that tests can give it a query that lies.

// No Windows path is longer than 32767 characters (the longest a
// UNICODE_STRING holds) plus its NUL; twice that leaves room for any
// honest answer.
constexpr std::uint32_t growing_buffer_limit = 65536;

// What the loop reports when a query still asks for more at the limit:
// ERROR_INSUFFICIENT_BUFFER, by number, to keep windows.h out of here.
constexpr std::uint32_t growing_buffer_exhausted = 122;

// Calls `query(buffer, size, length)` with buffers that grow from MAX_PATH
// characters. The query fills `length` with the call's return value and
// returns 0, or returns the system error code when the call failed. A
// length below the buffer's size is the name's length without the NUL;
// anything else asks for a larger buffer (the needed size, when it is more
// than double). Returns 0 and the name, or the query's error code, or
// growing_buffer_exhausted.
template <typename Query>
std::uint32_t read_into_growing_buffer(Query&& query, std::wstring& name) {
  std::vector<wchar_t> buffer(260);
  for (;;) {
    const std::uint32_t size = static_cast<std::uint32_t>(buffer.size());
    std::uint32_t length = 0;
    if (std::uint32_t code = query(buffer.data(), size, length)) return code;
    if (length < size) {
      name.assign(buffer.data(), length);
      return 0;
    }
    if (size >= growing_buffer_limit) return growing_buffer_exhausted;
    std::uint32_t next = size * 2;
    if (length > next) next = length;
    if (next > growing_buffer_limit) next = growing_buffer_limit;
    buffer.assign(next, L'\0');
  }
}
