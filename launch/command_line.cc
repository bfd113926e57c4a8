#include "launch/command_line.h"

std::wstring scan_invocation_path(const std::wstring& command_line) {
  std::wstring path;
  bool quoting = false;
  for (wchar_t c : command_line) {
    if (c == L'"') {
      quoting = !quoting;
      continue;
    }
    if (!quoting && (c == L' ' || c == L'\t')) break;
    path += c;
  }
  return path;
}

std::wstring choose_invocation_path(const std::wstring& command_line, const std::wstring& module_file_name) {
  if (command_line.empty()) return module_file_name;
  return scan_invocation_path(command_line);
}
