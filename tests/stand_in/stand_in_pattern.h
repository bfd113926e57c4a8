#pragma once

// The bytes that the stand-in runtime's "fill" command writes, so that a
// test can compute what it must receive. Lines of 64 bytes: an 8-digit line
// number, a space, 54 letters that shift with the line number, and LF; the
// text is cut after `size` bytes, so it may end inside a line.

#include <cstddef>
#include <string>

inline std::string stand_in_fill_pattern(std::size_t size) {
  std::string bytes;
  bytes.reserve(size + 64);
  for (std::size_t line = 0; bytes.size() < size; ++line) {
    std::size_t number = line;
    char digits[8];
    for (int i = 7; i >= 0; --i, number /= 10) digits[i] = static_cast<char>('0' + number % 10);
    bytes.append(digits, 8);
    bytes += ' ';
    for (std::size_t i = 0; i < 54; ++i) bytes += static_cast<char>('a' + (line + i) % 26);
    bytes += '\n';
  }
  bytes.resize(size);
  return bytes;
}
