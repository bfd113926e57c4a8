#pragma once
// Bounds-checked reading of untrusted bytes (an executable, an icon, a
// resource). Every read names its offset and is checked against the view's
// size first, with arithmetic that cannot overflow; values are assembled
// from single bytes, little-endian, so no pointer into the data is ever cast
// to a wider type. A read outside the view throws format_error with the
// caller's description of what was being read; readers that must never
// fail ask has() first.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/format_error.h"

class byte_cursor {
 public:
  byte_cursor(const std::uint8_t* data, std::size_t size) : data_(data), size_(data == nullptr ? 0 : size) {}
  explicit byte_cursor(const std::vector<std::uint8_t>& bytes) : data_(bytes.data()), size_(bytes.size()) {}

  std::size_t size() const { return size_; }

  // True when [offset, offset + count) lies inside the view.
  bool has(std::uint64_t offset, std::uint64_t count) const { return offset <= size_ && count <= size_ - offset; }

  void require(std::uint64_t offset, std::uint64_t count, const char* what) const {
    if (!has(offset, count)) throw format_error(std::string(what) + " lies outside the data");
  }

  std::uint8_t u8(std::uint64_t offset, const char* what) const {
    require(offset, 1, what);
    return data_[offset];
  }

  std::uint16_t u16(std::uint64_t offset, const char* what) const {
    require(offset, 2, what);
    return static_cast<std::uint16_t>(data_[offset] | (data_[offset + 1] << 8));
  }

  std::uint32_t u32(std::uint64_t offset, const char* what) const {
    require(offset, 4, what);
    std::uint32_t value = 0;
    for (std::uint64_t i = 4; i-- > 0;) value = (value << 8) | data_[offset + i];
    return value;
  }

  std::uint64_t u64(std::uint64_t offset, const char* what) const {
    require(offset, 8, what);
    std::uint64_t value = 0;
    for (std::uint64_t i = 8; i-- > 0;) value = (value << 8) | data_[offset + i];
    return value;
  }

  // A copy of [offset, offset + count).
  std::vector<std::uint8_t> bytes(std::uint64_t offset, std::uint64_t count, const char* what) const {
    require(offset, count, what);
    return std::vector<std::uint8_t>(data_ + offset, data_ + offset + count);
  }

  // A narrower view of [offset, offset + count), whose offsets start at 0.
  byte_cursor sub(std::uint64_t offset, std::uint64_t count, const char* what) const {
    require(offset, count, what);
    return byte_cursor(data_ + offset, static_cast<std::size_t>(count));
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
};
