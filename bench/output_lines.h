#pragma once

// The output the benchmark child writes and the driver checks: lines of 64
// bytes (63 visible bytes and an LF), each line carrying its own number, so
// that a lost, repeated or reordered line changes the checksum.

#include <cstddef>
#include <cstdint>

constexpr std::size_t line_size = 64;

inline void make_line(std::uint64_t index, char* line) {
  static const char hex[] = "0123456789abcdef";
  for (int i = 0; i < 8; ++i) line[7 - i] = hex[(index >> (4 * i)) & 15];
  for (int i = 8; i < 63; ++i) line[i] = static_cast<char>('a' + (index + static_cast<std::uint64_t>(i)) % 26);
  line[63] = '\n';
}

// FNV-1a over a byte stream, fed in pieces of any size.
struct stream_checksum {
  std::uint64_t hash = 14695981039346656037ull;
  std::uint64_t bytes = 0;

  void add(const char* data, std::size_t size) {
    std::uint64_t h = hash;
    for (std::size_t i = 0; i < size; ++i) h = (h ^ static_cast<unsigned char>(data[i])) * 1099511628211ull;
    hash = h;
    bytes += size;
  }
};
