/*
 * Finds the end of the first token and reads its text; the reader relies on the finder, so the two
 * agree on the end.
 */
#include "launch/command_line.h"

std::size_t invocation_path_end(const std::wstring& command_line) {
  bool quoting = false;
  std::size_t at = 0;
  for (; at < command_line.size(); ++at) {
    wchar_t c = command_line[at];
    if (c == L'"')
      quoting = !quoting;
    else if (!quoting && (c == L' ' || c == L'\t'))
      break;
  }
  return at;
}

std::wstring scan_invocation_path(const std::wstring& command_line) {
  std::wstring path;
  const std::size_t end = invocation_path_end(command_line);
  // Quotes may stand anywhere in the token: "C:\a b"\x reads as C:\a b\x.
  for (std::size_t at = 0; at < end; ++at)
    if (command_line[at] != L'"') path += command_line[at];
  return path;
}
