// Properties of the removal list parser over arbitrary bytes: it either
// refuses, naming a line of the input as written, or gives paths that stay
// below the installation (no root, drive, stream, empty, '.' or '..'
// component, no control file), never twice, and that read back unchanged.

#include <string>
#include <string_view>
#include <unordered_set>

#include "fuzz_support.h"
#include "update_transaction/removal_list.h"

namespace {

// UTF-16 code units (as the parser gives them, whatever wchar_t's width)
// back to UTF-8; the parser never yields an unpaired surrogate.
std::string utf8_from_units(const std::wstring& units) {
  std::string bytes;
  for (std::size_t i = 0; i < units.size(); ++i) {
    std::uint32_t c = static_cast<std::uint32_t>(units[i]);
    if (c >= 0xD800 && c <= 0xDBFF) {
      FUZZ_CHECK(i + 1 < units.size());
      const std::uint32_t low = static_cast<std::uint32_t>(units[++i]);
      FUZZ_CHECK(low >= 0xDC00 && low <= 0xDFFF);
      c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
    } else {
      FUZZ_CHECK(c < 0xDC00 || c > 0xDFFF);
    }
    if (c < 0x80) {
      bytes += static_cast<char>(c);
    } else if (c < 0x800) {
      bytes += static_cast<char>(0xC0 | (c >> 6));
      bytes += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      bytes += static_cast<char>(0xE0 | (c >> 12));
      bytes += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      bytes += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      bytes += static_cast<char>(0xF0 | (c >> 18));
      bytes += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      bytes += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      bytes += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return bytes;
}

bool ascii_equal_folded(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    wchar_t x = a[i] >= L'a' && a[i] <= L'z' ? static_cast<wchar_t>(a[i] - 32) : a[i];
    if (x != b[i]) return false;
  }
  return true;
}

void check_path(const std::wstring& path) {
  FUZZ_CHECK(!path.empty() && path.front() != L'\\' && path.back() != L'\\');
  FUZZ_CHECK(path.find(L'/') == std::wstring::npos && path.find(L':') == std::wstring::npos);
  FUZZ_CHECK(path.find(L"\\\\") == std::wstring::npos);
  const std::wstring first = path.substr(0, path.find(L'\\'));
  for (const wchar_t* control : {L"UPDATE", L"UPDATE.JOURNAL", L"UPDATE.BACKUP", L"UPDATE.LOCK", L"UPDATE.OUTCOME"})
    FUZZ_CHECK(!ascii_equal_folded(first, control));
  const std::wstring wrapped = L"\\" + path + L"\\";
  FUZZ_CHECK(wrapped.find(L"\\.\\") == std::wstring::npos && wrapped.find(L"\\..\\") == std::wstring::npos);
  FUZZ_CHECK(wrapped.find(L".\\") == std::wstring::npos && wrapped.find(L" \\") == std::wstring::npos);
  for (wchar_t c : path) FUZZ_CHECK(c >= 0x20);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const removal_list list = parse_removal_list(bytes);

  if (list.refused) {
    FUZZ_CHECK(list.paths.empty());
    FUZZ_CHECK(list.refusal.line >= 1 && !list.refusal.reason.empty());
    FUZZ_CHECK(!list.refusal.written.empty() && bytes.find(list.refusal.written) != std::string_view::npos);
    FUZZ_CHECK(list.refusal.written.find('\n') == std::string::npos);
    const std::string line = describe_refusal(list.refusal);
    for (char c : line) FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7F);
    return 0;
  }

  std::unordered_set<std::wstring> keys;
  // A leading mark, so that a first path that begins with U+FEFF keeps it.
  std::string again = "\xEF\xBB\xBF";
  for (const std::wstring& path : list.paths) {
    check_path(path);
    FUZZ_CHECK(keys.insert(same_name_key(path)).second);
    again += utf8_from_units(path) + "\r\n";
  }
  // The normal form is itself a list that gives the same paths.
  const removal_list reread = parse_removal_list(again);
  FUZZ_CHECK(!reread.refused && reread.paths == list.paths);
  return 0;
}
