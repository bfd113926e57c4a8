#include "common/report.h"

#include <windows.h>

#include "common/code_page.h"
#include "common/decimal_text.h"
#include "common/path_text.h"
#include "common/write_all.h"

namespace {

// The system's text for an error code, without the trailing line break, or
// empty when the message table has none.
std::wstring system_message(std::uint32_t code) {
  wchar_t* text = nullptr;
  // IGNORE_INSERTS: some messages hold %1 placeholders that we cannot fill.
  DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message;
  if (length != 0 && text != nullptr) message.assign(text, length);
  if (text != nullptr) ::LocalFree(text);
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' '))
    message.pop_back();
  return message;
}

}  // namespace

std::wstring describe_error(const launch_error& error) {
  std::wstring line = L"launcher: " + widen_lossy(error.step);
  // Paths in the extended-length form that the update steps use are shown
  // in the form the user knows.
  if (!error.path.empty()) line += L" " + strip_long_path_prefix(error.path);
  if (!error.other_path.empty()) line += L" -> " + strip_long_path_prefix(error.other_path);
  line += L": (" + decimal_text(error.code) + L")";
  std::wstring message = system_message(error.code);
  if (!message.empty()) line += L" " + message;
  // waited_ms is 0 exactly when the step paused for no retry. A wait under
  // a second is given in milliseconds, so that a short one never reads as
  // "0.0 s"; a longer one in tenths of a second, rounded down.
  if (error.waited_ms != 0 && error.waited_ms < 1000) line += L" (gave up after " + decimal_text(error.waited_ms) + L" ms)";
  if (error.waited_ms >= 1000)
    line += L" (gave up after " + decimal_text(error.waited_ms / 1000) + L"." + decimal_text(error.waited_ms % 1000 / 100) +
            L" s)";
  return line;
}

void report_failure(const std::wstring& line) {
  std::wstring debug_line = line + L"\n";
  ::OutputDebugStringW(debug_line.c_str());

  HANDLE error_output = ::GetStdHandle(STD_ERROR_HANDLE);
  if (error_output == nullptr || error_output == INVALID_HANDLE_VALUE) return;
  DWORD mode = 0;
  if (::GetConsoleMode(error_output, &mode)) {
    // A console shows UTF-16 exactly; bytes would go through its code page.
    std::wstring console_line = line + L"\r\n";
    DWORD written = 0;
    ::WriteConsoleW(error_output, console_line.data(), static_cast<DWORD>(console_line.size()), &written,
                    nullptr);
    return;
  }
  // A file or a pipe gets UTF-8, so that every path survives whatever the
  // ANSI code page is.
  std::string bytes = utf8_lossy(line) + "\r\n";
  // A report that cannot be written is dropped.
  write_all(error_output, bytes.data(), bytes.size());
}
