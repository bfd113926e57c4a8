#pragma once

#include <windows.h>

#include <utility>

// Move-only owners for the two kinds of handle the launcher holds. Each one
// closes its handle when it goes out of scope, so every handle is closed on
// every path out of the function that obtained it, exceptions included.

// A kernel handle closed with CloseHandle. NULL and INVALID_HANDLE_VALUE both
// mean "no handle": CreateFileW reports failure with the one, most other
// calls with the other.
struct unique_handle {
  HANDLE value = nullptr;

  unique_handle() = default;
  explicit unique_handle(HANDLE h) : value(h) {}
  unique_handle(unique_handle&& other) noexcept : value(std::exchange(other.value, nullptr)) {}
  unique_handle& operator=(unique_handle&& other) noexcept {
    if (this != &other) {
      reset();
      value = std::exchange(other.value, nullptr);
    }
    return *this;
  }
  unique_handle(const unique_handle&) = delete;
  unique_handle& operator=(const unique_handle&) = delete;
  ~unique_handle() { reset(); }

  HANDLE get() const { return value; }
  bool valid() const { return value != nullptr && value != INVALID_HANDLE_VALUE; }
  void reset() {
    if (valid()) ::CloseHandle(value);
    value = nullptr;
  }
};

// A directory listing opened with FindFirstFileExW and closed with FindClose.
struct unique_find {
  HANDLE value = INVALID_HANDLE_VALUE;

  unique_find() = default;
  explicit unique_find(HANDLE h) : value(h) {}
  unique_find(unique_find&& other) noexcept : value(std::exchange(other.value, INVALID_HANDLE_VALUE)) {}
  unique_find& operator=(unique_find&& other) noexcept {
    if (this != &other) {
      reset();
      value = std::exchange(other.value, INVALID_HANDLE_VALUE);
    }
    return *this;
  }
  unique_find(const unique_find&) = delete;
  unique_find& operator=(const unique_find&) = delete;
  ~unique_find() { reset(); }

  HANDLE get() const { return value; }
  bool valid() const { return value != nullptr && value != INVALID_HANDLE_VALUE; }
  void reset() {
    if (valid()) ::FindClose(value);
    value = INVALID_HANDLE_VALUE;
  }
};
