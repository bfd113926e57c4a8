#pragma once

// How the table tests print a wide text in a failure message: printable
// ASCII as it is, everything else as \uXXXX, so that a tab, a non-breaking
// space or a character outside the code page shows which one it is.

#include <cstdio>
#include <string>

namespace test_support {

inline std::string escaped(const std::wstring& text) {
  std::string shown;
  for (wchar_t c : text) {
    if (c >= 0x20 && c < 0x7F) {
      shown += static_cast<char>(c);
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(c));
      shown += escape;
    }
  }
  return shown;
}

}  // namespace test_support
