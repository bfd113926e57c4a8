#include "launch/invocation.h"

#include <windows.h>

#include "common/growing_buffer.h"
#include "common/launch_error.h"

std::wstring module_file_name() {
  std::wstring name;
  // GetModuleFileNameW signals a short buffer by filling it completely and
  // returning its size, so a length below the size is the whole name.
  std::uint32_t code = read_into_growing_buffer(
      [](wchar_t* buffer, std::uint32_t size, std::uint32_t& length) -> std::uint32_t {
        length = ::GetModuleFileNameW(nullptr, buffer, size);
        return length == 0 ? ::GetLastError() : 0;
      },
      name);
  if (code != 0) throw launch_error("module file name", std::wstring(), std::wstring(), code);
  return name;
}
