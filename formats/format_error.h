#pragma once
// The error of the format readers and writers: bytes that do not hold what
// their format says, or a value the format cannot carry. The message says
// which part and why, in words for the person who gave the file.

#include <stdexcept>
#include <string>

class format_error : public std::runtime_error {
 public:
  explicit format_error(const std::string& message) : std::runtime_error(message) {}
};
