#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

// A property that must hold for every input. A failure prints the property
// and aborts, so libFuzzer saves the input as a crash artifact.
#define FUZZ_CHECK(condition)                                                              \
  do {                                                                                     \
    if (!(condition)) {                                                                    \
      std::fprintf(stderr, "property failed: %s (%s:%d)\n", #condition, __FILE__, __LINE__); \
      std::abort();                                                                        \
    }                                                                                      \
  } while (0)

// Characters that steer the path functions, so that random bytes reach the
// separator, dot, drive, server and prefix rules often.
inline constexpr wchar_t kPathAlphabet[] = L"\\/.:?CcUNzZ ";

// A wide path from fuzz bytes, one UTF-16 code unit at a time, as Windows
// holds it: a byte below 0x80 is that ASCII character; 0xFF takes the next
// two bytes as one raw code unit (surrogates and NUL included); any other
// byte picks a character of kPathAlphabet.
inline std::wstring wide_from_bytes(const std::uint8_t* data, std::size_t size) {
  std::wstring text;
  constexpr std::size_t alphabet_size = sizeof(kPathAlphabet) / sizeof(wchar_t) - 1;
  for (std::size_t i = 0; i < size; ++i) {
    std::uint8_t b = data[i];
    if (b < 0x80) {
      text += static_cast<wchar_t>(b);
    } else if (b == 0xFF && i + 2 < size) {
      text += static_cast<wchar_t>(data[i + 1] | (data[i + 2] << 8));
      i += 2;
    } else {
      text += kPathAlphabet[b % alphabet_size];
    }
  }
  return text;
}

inline bool starts_with(const std::wstring& text, const std::wstring& head) {
  return text.size() >= head.size() && text.compare(0, head.size(), head) == 0;
}

inline bool ends_with(const std::wstring& text, const std::wstring& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}
