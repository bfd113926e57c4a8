#pragma once
// The branding tool's error for what is not about a file's format: a
// command line it cannot follow, a file it cannot read or write. Together
// with format_error (bytes that are not what their format says), a message
// that says what is wrong with which input, printed by the entry point as
// one line.

#include <stdexcept>
#include <string>

class brand_error : public std::runtime_error {
 public:
  explicit brand_error(const std::string& message) : std::runtime_error(message) {}
};
