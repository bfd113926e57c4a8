#pragma once
// The error of the format readers and writers: bytes that do not hold what
// their format says, or a value the format cannot carry. The message says
// which part and why, in words for the person who gave the file.

#include <exception>
#include <string>
#include <utility>

// Not a std::runtime_error: that type keeps its message in the C++
// runtime's older reference-counted string, whose code is some 20 KiB of
// the launcher, which reads version resources with these readers too.
class format_error : public std::exception {
 public:
  explicit format_error(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};
