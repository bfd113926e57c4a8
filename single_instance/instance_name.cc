/*
 * Builds the mutex and pipe names from one shared instance name, so starts with the same id,
 * session and SID arrive at the same objects. The mutex and pipe functions only add a prefix and
 * escape nothing, so they need a name that instance_name has already made.
 */
#include "single_instance/instance_name.h"

#include "common/decimal_text.h"

namespace {

constexpr wchar_t hex_digits[] = L"0123456789abcdef";

bool kept_as_is(wchar_t c) {
  return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9') || c == L'.' ||
         c == L'-' || c == L'_';
}

}  // namespace

std::wstring instance_name(const std::wstring& app_id, std::uint32_t session_id, const std::wstring& sid_text) {
  std::wstring name = L"launcher-instance.";
  for (wchar_t c : app_id) {
    if (kept_as_is(c)) {
      name += c;
      continue;
    }
    const unsigned unit = static_cast<std::uint16_t>(c);
    name += L'%';
    // Highest digit first and always four digits, so a space (0x0020) becomes %0020 and an
    // escape's end is never in doubt.
    for (int shift = 12; shift >= 0; shift -= 4) name += hex_digits[(unit >> shift) & 0xF];
  }
  name += L'.';
  name += decimal_text(session_id);
  name += L'.';
  name += sid_text;
  return name;
}

std::wstring instance_mutex_name(const std::wstring& name) { return L"Local\\" + name; }

std::wstring instance_pipe_name(const std::wstring& name) { return L"\\\\.\\pipe\\" + name; }

std::wstring delivery_pipe_name(const std::wstring& name, const std::uint8_t (&random)[16]) {
  std::wstring text = instance_pipe_name(name) + L'.';
  for (std::uint8_t byte : random) {
    text += hex_digits[byte >> 4];
    text += hex_digits[byte & 0xF];
  }
  return text;
}
