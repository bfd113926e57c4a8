/*
 * Converts between UTF-16 and narrow code pages in two ways. On the strict path,
 * choose_narrow_conversion picks the code page and flags, encode_with reports a character without
 * an exact form as an error code, and to_narrow_strict turns that code into a launch_error. The
 * lossy path passes no strict flags and returns an empty string when the conversion fails. The
 * strict path asks the system for its code pages at each call, so no state is kept between calls.
 */
#include "common/code_page.h"

#include <windows.h>

#include "common/launch_error.h"

unsigned file_code_page() { return ::AreFileApisANSI() ? CP_ACP : CP_OEMCP; }

narrow_conversion choose_narrow_conversion(unsigned ansi_code_page, unsigned oem_code_page, bool file_apis_ansi) {
  unsigned code_page = file_apis_ansi ? ansi_code_page : oem_code_page;
  if (code_page == CP_UTF8) return narrow_conversion{CP_UTF8, WC_ERR_INVALID_CHARS, false};
  return narrow_conversion{code_page, WC_NO_BEST_FIT_CHARS, true};
}

namespace {

narrow_conversion current_conversion() {
  return choose_narrow_conversion(::GetACP(), ::GetOEMCP(), ::AreFileApisANSI() != FALSE);
}

// A failed conversion always sets an error code; should one ever not, the
// caller must still see a failure.
std::uint32_t last_error_or_untranslatable() {
  DWORD code = ::GetLastError();
  return code != 0 ? code : ERROR_NO_UNICODE_TRANSLATION;
}

std::wstring decode(const std::string& text, unsigned code_page, DWORD flags) {
  if (text.empty()) return std::wstring();
  // The first call only measures. Because the input length is passed explicitly, the count
  // includes no NUL, and the string gets exactly the converted characters.
  int length = ::MultiByteToWideChar(code_page, flags, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (length <= 0) return std::wstring();
  std::wstring wide(static_cast<size_t>(length), L'\0');
  ::MultiByteToWideChar(code_page, flags, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

// Encodes with one strict conversion: 0 and the narrow form, or the code.
std::uint32_t encode_with(const narrow_conversion& conversion, const std::wstring& path, std::string& narrow) {
  narrow.clear();
  // WideCharToMultiByte rejects an input length of zero, so an empty path has to succeed here
  // instead of coming out as an error.
  if (path.empty()) return 0;
  BOOL used_default = FALSE;
  BOOL* used_default_flag = conversion.ask_default_used ? &used_default : nullptr;

  int length = ::WideCharToMultiByte(conversion.code_page, conversion.flags, path.data(),
                                     static_cast<int>(path.size()), nullptr, 0, nullptr, used_default_flag);
  if (length <= 0) return last_error_or_untranslatable();
  narrow.assign(static_cast<size_t>(length), '\0');
  if (::WideCharToMultiByte(conversion.code_page, conversion.flags, path.data(), static_cast<int>(path.size()),
                            narrow.data(), length, nullptr, used_default_flag) != length)
    return last_error_or_untranslatable();
  // A code page that lacks a character substitutes its default character and still reports
  // success; only this flag reveals it. For UTF-8 the flag is not passed and stays FALSE; there
  // WC_ERR_INVALID_CHARS makes an unpaired surrogate fail the call above.
  if (used_default) return ERROR_NO_UNICODE_TRANSLATION;
  return 0;
}

}  // namespace

std::uint32_t encode_exactly(const std::wstring& path, std::string& narrow) {
  return encode_with(current_conversion(), path, narrow);
}

std::uint32_t encode_ansi_exactly(const std::wstring& text, std::string& narrow) {
  return encode_with(choose_narrow_conversion(::GetACP(), ::GetOEMCP(), true), text, narrow);
}

std::string to_narrow_strict(const std::wstring& path, const char* step) {
  std::string narrow;
  std::uint32_t code = encode_exactly(path, narrow);
  if (code != 0) throw launch_error(step, path, std::wstring(), code);
  return narrow;
}

std::wstring widen_lossy(const std::string& text) { return decode(text, file_code_page(), 0); }

std::string utf8_lossy(const std::wstring& text) {
  if (text.empty()) return std::string();
  int length = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                     nullptr);
  if (length <= 0) return std::string();
  std::string bytes(static_cast<size_t>(length), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), length, nullptr,
                        nullptr);
  return bytes;
}
