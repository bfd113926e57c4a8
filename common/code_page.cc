#include "common/code_page.h"

#include <windows.h>

#include "common/launch_error.h"

unsigned file_code_page() { return ::AreFileApisANSI() ? CP_ACP : CP_OEMCP; }

namespace {

// UTF-8 as the ANSI code page (the system-wide beta setting) takes different
// flags: WideCharToMultiByte refuses WC_NO_BEST_FIT_CHARS and the "default
// character used" flag for it, and reports lossy input through
// WC_ERR_INVALID_CHARS instead.
bool is_utf8(unsigned code_page) {
  if (code_page == CP_UTF8) return true;
  if (code_page == CP_ACP) return ::GetACP() == CP_UTF8;
  if (code_page == CP_OEMCP) return ::GetOEMCP() == CP_UTF8;
  return false;
}

std::wstring decode(const std::string& text, unsigned code_page, DWORD flags) {
  if (text.empty()) return std::wstring();
  int length = ::MultiByteToWideChar(code_page, flags, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (length <= 0) return std::wstring();
  std::wstring wide(static_cast<size_t>(length), L'\0');
  ::MultiByteToWideChar(code_page, flags, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

}  // namespace

std::wstring to_wide_strict(const std::string& text, const char* step) {
  if (text.empty()) return std::wstring();
  unsigned code_page = file_code_page();
  int length =
      ::MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (length <= 0) {
    DWORD code = ::GetLastError();
    throw launch_error(step, widen_lossy(text), std::wstring(), code);
  }
  std::wstring wide(static_cast<size_t>(length), L'\0');
  if (::MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                            wide.data(), length) != length) {
    DWORD code = ::GetLastError();
    throw launch_error(step, widen_lossy(text), std::wstring(), code);
  }
  return wide;
}

std::string to_narrow_strict(const std::wstring& path, const char* step) {
  if (path.empty()) return std::string();
  unsigned code_page = file_code_page();
  bool utf8 = is_utf8(code_page);
  DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
  BOOL used_default = FALSE;
  BOOL* used_default_flag = utf8 ? nullptr : &used_default;

  int length = ::WideCharToMultiByte(code_page, flags, path.data(), static_cast<int>(path.size()), nullptr, 0,
                                     nullptr, used_default_flag);
  if (length <= 0) {
    DWORD code = ::GetLastError();
    throw launch_error(step, path, std::wstring(), code);
  }
  std::string narrow(static_cast<size_t>(length), '\0');
  if (::WideCharToMultiByte(code_page, flags, path.data(), static_cast<int>(path.size()), narrow.data(), length,
                            nullptr, used_default_flag) != length) {
    DWORD code = ::GetLastError();
    throw launch_error(step, path, std::wstring(), code);
  }
  if (used_default) throw launch_error(step, path, std::wstring(), ERROR_NO_UNICODE_TRANSLATION);
  return narrow;
}

std::string to_ansi_replacing(const std::wstring& text) {
  if (text.empty()) return std::string();
  // UTF-8 refuses WC_NO_BEST_FIT_CHARS and a default character.
  bool utf8 = ::GetACP() == CP_UTF8;
  UINT code_page = utf8 ? CP_UTF8 : CP_ACP;
  DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
  const char* replacement = utf8 ? nullptr : "?";
  int length = ::WideCharToMultiByte(code_page, flags, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                     replacement, nullptr);
  if (length <= 0) return std::string();
  std::string bytes(static_cast<size_t>(length), '\0');
  if (::WideCharToMultiByte(code_page, flags, text.data(), static_cast<int>(text.size()), bytes.data(), length,
                            replacement, nullptr) != length)
    return std::string();
  return bytes;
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
