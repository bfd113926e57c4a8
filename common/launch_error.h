#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <utility>

// An unrecoverable error: a filesystem or conversion step failed in a way the
// launcher does not handle. It names the step, the path(s) involved and the
// system error code, and travels up to the entry point, which reports it and
// ends the launcher without starting another child.
struct launch_error : std::exception {
  std::string step;         // what was being done, for example "move"
  std::wstring path;        // the path the step worked on
  std::wstring other_path;  // the second path of a two-path step, else empty
  std::uint32_t code = 0;   // the system error code (GetLastError)
  // How long the step retried a failure that can be momentary (a file in
  // use) before giving up, in milliseconds; 0 exactly when it paused for no
  // retry.
  std::uint32_t waited_ms = 0;

  launch_error(std::string step_, std::wstring path_, std::wstring other_path_, std::uint32_t code_,
               std::uint32_t waited_ms_ = 0)
      : step(std::move(step_)),
        path(std::move(path_)),
        other_path(std::move(other_path_)),
        code(code_),
        waited_ms(waited_ms_) {}

  const char* what() const noexcept override { return step.c_str(); }
};

// The system error codes that mean "there is nothing at that path".
inline bool is_not_found_error(std::uint32_t code) {
  return code == 2      // ERROR_FILE_NOT_FOUND
         || code == 3   // ERROR_PATH_NOT_FOUND
         || code == 53  // ERROR_BAD_NETPATH
         || code == 123;  // ERROR_INVALID_NAME
}
