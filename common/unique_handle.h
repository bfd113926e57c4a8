#pragma once

#include <windows.h>

#include <cstdint>
#include <utility>

// A move-only owner of one system resource, closed with `close` when the
// owner goes out of scope, so that every resource is closed on every path out
// of the function that obtained it, exceptions included. An owner holding
// NULL or INVALID_HANDLE_VALUE holds nothing, whichever of the two its
// obtaining call reports failure with (CreateFileW and FindFirstFileExW the
// one, most other calls the other); `empty` is what a reset owner holds. One
// line per way of closing declares an owner (below); a loaded module or a
// mapped view would be one more.
template <typename T, BOOL(WINAPI* close)(T), std::intptr_t empty>
struct unique_any {
  T value = reinterpret_cast<T>(empty);

  unique_any() = default;
  explicit unique_any(T resource) : value(resource) {}
  unique_any(unique_any&& other) noexcept : value(other.release()) {}
  unique_any& operator=(unique_any&& other) noexcept {
    if (this != &other) {
      reset();
      value = other.release();
    }
    return *this;
  }
  unique_any(const unique_any&) = delete;
  unique_any& operator=(const unique_any&) = delete;
  ~unique_any() { reset(); }

  T get() const { return value; }
  bool valid() const { return value != nullptr && value != reinterpret_cast<T>(INVALID_HANDLE_VALUE); }
  // Closes what it holds, if anything; the owner is empty afterwards. The
  // close's result is ignored: the resource is gone either way, and no
  // caller could do better than go on.
  void reset() {
    if (valid()) close(value);
    value = reinterpret_cast<T>(empty);
  }
  // Gives up ownership without closing: returns what it held and is empty.
  T release() { return std::exchange(value, reinterpret_cast<T>(empty)); }
};

// A kernel handle closed with CloseHandle (a process, a thread, a pipe end,
// a file).
using unique_handle = unique_any<HANDLE, ::CloseHandle, 0>;
// A directory listing opened with FindFirstFileExW and closed with FindClose.
using unique_find = unique_any<HANDLE, ::FindClose, -1>;
