#include "launch/application_arguments.h"

std::wstring scan_application_arguments(const std::wstring& command_line) {
  // The same walk as the invocation path scan, so that both agree on where
  // the first argument ends.
  std::size_t at = 0;
  bool quoting = false;
  for (; at < command_line.size(); ++at) {
    wchar_t c = command_line[at];
    if (c == L'"') quoting = !quoting;
    if (!quoting && (c == L' ' || c == L'\t')) break;
  }
  while (at < command_line.size() && (command_line[at] == L' ' || command_line[at] == L'\t')) ++at;
  return command_line.substr(at);
}
