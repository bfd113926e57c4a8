#include "launch/invocation.h"

#include <windows.h>

#include <vector>

#include "common/launch_error.h"
#include "launch/command_line.h"

// GetModuleFileNameW signals a short buffer by filling it completely, so
// grow until the name fits with room to spare.
std::wstring module_file_name() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) {
      DWORD code = ::GetLastError();
      throw launch_error("module file name", std::wstring(), std::wstring(), code);
    }
    if (length < buffer.size()) return std::wstring(buffer.data(), length);
    buffer.resize(buffer.size() * 2);
  }
}

std::wstring read_invocation_path() {
  std::wstring command_line = ::GetCommandLineW();
  if (!command_line.empty()) return scan_invocation_path(command_line);
  return choose_invocation_path(command_line, module_file_name());
}
