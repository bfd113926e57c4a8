#include "launch/application_arguments.h"

#include "launch/command_line.h"

std::wstring scan_application_arguments(const std::wstring& command_line) {
  // Where the start-up scan ends the invocation path, so that both agree on
  // where the first argument ends.
  std::size_t at = invocation_path_end(command_line);
  while (at < command_line.size() && (command_line[at] == L' ' || command_line[at] == L'\t')) ++at;
  return command_line.substr(at);
}
