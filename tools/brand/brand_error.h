#pragma once
// The one error of the branding tool: a message that says what is wrong
// with which input, printed by the entry point as one line.

#include <stdexcept>
#include <string>

namespace brand {

class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace brand
