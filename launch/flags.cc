#include "launch/flags.h"

#include <windows.h>

#include "common/file_status.h"
#include "common/launch_error.h"
#include "common/unique_handle.h"
#include "launch/text_mode.h"

std::string read_flags_text(const std::wstring& flags_path) {
  if (!query_status(flags_path, "query flags file").exists) return std::string();

  // Sharing read and write lets the options be read while an editor or the
  // application holds the file open.
  unique_handle file(::CreateFileW(flags_path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return std::string();

  std::string bytes;
  char chunk[4096];
  for (;;) {
    DWORD got = 0;
    // A read error part-way counts as the end of the file, as it does for
    // the C runtime's text-mode reading.
    if (!::ReadFile(file.get(), chunk, sizeof chunk, &got, nullptr) || got == 0) break;
    bytes.append(chunk, got);
  }
  return decode_text_mode(bytes);
}
