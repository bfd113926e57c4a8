// The cursor reads little-endian by bytes and refuses every read that does
// not lie wholly inside its view, offsets near the type's limit included.

#include "formats/byte_cursor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

TEST(ByteCursor, ReadsLittleEndianInsideTheView) {
  const std::vector<std::uint8_t> bytes = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09};
  const byte_cursor cursor(bytes);
  EXPECT_EQ(cursor.u8(8, ""), 0x09);
  EXPECT_EQ(cursor.u16(1, ""), 0x0302);
  EXPECT_EQ(cursor.u32(5, ""), 0x09080706u);
  EXPECT_EQ(cursor.u64(1, ""), 0x0908070605040302u);
  EXPECT_EQ(cursor.sub(4, 2, "").u16(0, ""), 0x0605);
  EXPECT_EQ(cursor.bytes(7, 2, ""), (std::vector<std::uint8_t>{0x08, 0x09}));
  EXPECT_TRUE(cursor.has(9, 0));
}

TEST(ByteCursor, RefusesReadsPastTheEndAndOverflowingRanges) {
  const std::vector<std::uint8_t> bytes(8, 0);
  const byte_cursor cursor(bytes);
  const std::uint64_t huge = std::numeric_limits<std::uint64_t>::max();
  EXPECT_THROW(cursor.u8(8, "x"), format_error);
  EXPECT_THROW(cursor.u16(7, "x"), format_error);
  EXPECT_THROW(cursor.u32(5, "x"), format_error);
  EXPECT_THROW(cursor.u64(1, "x"), format_error);
  EXPECT_THROW(cursor.u32(huge - 1, "x"), format_error);
  EXPECT_THROW(cursor.bytes(4, huge, "x"), format_error);
  EXPECT_FALSE(cursor.has(huge, 2));
  EXPECT_FALSE(cursor.has(1, huge));
  // A narrower view checks against its own end, not the buffer's.
  EXPECT_THROW(cursor.sub(2, 4, "x").u32(1, "x"), format_error);
  try {
    cursor.u32(6, "the section table");
    FAIL();
  } catch (const format_error& error) {
    EXPECT_STREQ(error.what(), "the section table lies outside the data");
  }
}

}  // namespace
