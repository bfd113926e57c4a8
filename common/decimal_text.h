#pragma once

#include <cstdint>
#include <string>

// The decimal digits of an unsigned value, as wide text. std::to_wstring
// would pull the C runtime's whole formatted-output machinery (about 100 KiB
// of static code with mingw-w64) into the executable for a few numbers.
inline std::wstring decimal_text(std::uint64_t value) {
  wchar_t digits[20];
  wchar_t* first = digits + 20;
  do {
    *--first = static_cast<wchar_t>(L'0' + value % 10);
    value /= 10;
  } while (value != 0);
  return std::wstring(first, digits + 20);
}
