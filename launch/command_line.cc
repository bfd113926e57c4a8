#include "launch/command_line.h"

std::string scan_invocation_path(const std::string& command_line) {
  std::string path;
  bool quoting = false;
  for (char c : command_line) {
    if (c == '"') {
      quoting = !quoting;
      continue;
    }
    if (!quoting && (c == ' ' || c == '\t')) break;
    path += c;
  }
  return path;
}

std::string choose_invocation_path(const std::string& command_line, const std::string& module_file_name) {
  if (command_line.empty()) return module_file_name;
  return scan_invocation_path(command_line);
}
