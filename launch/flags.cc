#include "launch/flags.h"

#include <windows.h>

#include "common/file_status.h"
#include "common/launch_error.h"
#include "common/unique_handle.h"
#include "common/path_text.h"
#include "launch/text_mode.h"

namespace {

// An environment variable's value, or empty when it is unset. Asked twice:
// GetEnvironmentVariableW gives the size needed with the NUL when the buffer
// is short, the length without it when the value fits, 0 when unset.
std::wstring environment_value(const wchar_t* name) {
  std::wstring value;
  DWORD needed = ::GetEnvironmentVariableW(name, nullptr, 0);
  if (needed == 0) return value;
  value.resize(needed);
  DWORD length = ::GetEnvironmentVariableW(name, &value[0], needed);
  // A value that changed in between is taken as unset.
  value.resize(length < needed ? length : 0);
  return value;
}

}  // namespace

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

std::vector<std::wstring> user_flags_paths(const std::string& app_id) {
  std::vector<std::wstring> paths;
  // The id is ASCII (is_valid_app_id), so it widens unit by unit.
  const std::wstring folder_name(app_id.begin(), app_id.end());
  for (const wchar_t* variable : {L"ProgramData", L"LOCALAPPDATA"}) {
    const std::wstring folder = environment_value(variable);
    if (!folder.empty()) paths.push_back(path_join(path_join(folder, folder_name), L"flags.txt"));
  }
  return paths;
}

std::string join_flags_texts(const std::string& first, const std::string& second) {
  if (first.empty()) return second;
  if (second.empty()) return first;
  return first + ' ' + second;
}
