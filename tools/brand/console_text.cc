#include "console_text.h"

#include "windows_api.h"

#include "formats/format_error.h"
#include "utf_text.h"

namespace {

#ifdef _WIN32
// The console behind a standard stream, or nullptr when the stream goes to
// a file or a pipe: GetConsoleMode succeeds on console handles alone.
HANDLE console_of(std::FILE* stream) {
  HANDLE handle = ::GetStdHandle(stream == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE || !::GetConsoleMode(handle, &mode)) return nullptr;
  return handle;
}

bool write_console(HANDLE console, const std::string& text) {
  std::u16string wide;
  try {
    wide = utf8_to_utf16(text);
  } catch (const format_error&) {
    // Not UTF-8 (an argument of an older Windows, in its ANSI code
    // page): the caller writes it as the bytes it is.
    return false;
  }
  // WriteConsoleW takes at most a few KiB reliably per call on older
  // consoles; --print's text is far shorter, so chunks of 8 KiB suffice.
  for (std::size_t at = 0; at < wide.size();) {
    const DWORD count = static_cast<DWORD>(wide.size() - at < 8192 ? wide.size() - at : 8192);
    DWORD written = 0;
    if (!::WriteConsoleW(console, reinterpret_cast<const wchar_t*>(wide.data() + at), count, &written, nullptr) ||
        written == 0)
      return false;
    at += written;
  }
  return true;
}
#endif

}  // namespace

bool write_text(std::FILE* stream, const std::string& text) {
#ifdef _WIN32
  if (HANDLE console = console_of(stream)) {
    std::fflush(stream);
    if (write_console(console, text)) return true;
  }
#endif
  if (std::fwrite(text.data(), 1, text.size(), stream) != text.size()) return false;
  return std::fflush(stream) == 0;
}
