// The version resource is built in the layout VerQueryValueW walks (node
// lengths, 4-byte alignment, value lengths), reads back to what went in,
// and versions are 1 to 4 numbers of at most 65535.

#include "version_resource.h"

#include <gtest/gtest.h>

#include "byte_cursor.h"
#include "byte_writer.h"

namespace {

// Gives each key its own value, so swapped strings would show, then replaces two with harder
// cases. 65535 is the largest number a version part can hold.
brand::VersionInfo sample_info() {
  brand::VersionInfo info;
  info.file_version = {1, 2, 3, 4};
  info.product_version = {5, 6, 0, 65535};
  for (const char* key : brand::kVersionStringKeys) brand::set_version_string(info, key, std::string(key) + " value");
  // The last character lies above U+FFFF and takes two UTF-16 units, so a length counted in
  // characters would come out too short.
  brand::set_version_string(info, "CompanyName", "Ünïcödé \xF0\x9F\x98\x80 Ltd");
  brand::set_version_string(info, "LegalCopyright", "");
  return info;
}

// Checks one node and its children against the layout rules; returns the
// keys seen, depth first.
void check_node(const brand::ByteCursor& bytes, std::size_t at, std::size_t end, std::vector<std::u16string>& keys) {
  // The ASSERT macros need a function returning void, so the keys come back through the reference.
  // A failure leaves only this call; the caller goes on with its next child.
  ASSERT_EQ(at % 4, 0u);
  const std::size_t length = bytes.u16(at, "");
  const std::size_t value_length = bytes.u16(at + 2, "");
  const bool text = bytes.u16(at + 4, "") == 1;
  ASSERT_LE(at + length, end);
  std::u16string key;
  std::size_t offset = at + 6;
  while (char16_t unit = bytes.u16(offset, "")) key += unit, offset += 2;
  keys.push_back(key);
  // Skips the key's terminator, then the padding. For the root the key ends at 36, its NUL at 38,
  // and the value starts at 40.
  const std::size_t value_at = brand::align_up(offset + 2, 4);
  // Text values are counted in UTF-16 units including the NUL, binary ones in bytes.
  const std::size_t value_bytes = text ? value_length * 2 : value_length;
  if (text && value_length != 0) EXPECT_EQ(bytes.u16(value_at + value_bytes - 2, ""), 0) << "text ends in NUL";
  for (std::size_t child = brand::align_up(value_at + value_bytes, 4); child < at + length;) {
    check_node(bytes, child, at + length, keys);
    // A node's length leaves out the padding after it: a child at 92 with length 46 ends at 138,
    // and the next starts at 140.
    child = brand::align_up(child + bytes.u16(child, ""), 4);
  }
}

TEST(VersionResource, BuildsTheLayoutVerQueryValueWalks) {
  const std::vector<std::uint8_t> bytes = brand::build_version_info(sample_info());
  const brand::ByteCursor cursor(bytes);
  // The root's length covers the whole buffer, with no padding after it.
  EXPECT_EQ(cursor.u16(0, ""), bytes.size());
  EXPECT_EQ(cursor.u16(2, ""), 52);  // VS_FIXEDFILEINFO
  EXPECT_EQ(cursor.u32(40, ""), 0xFEEF04BDu);
  std::vector<std::u16string> keys;
  check_node(cursor, 0, bytes.size(), keys);
  const std::vector<std::u16string> expected = {
      u"VS_VERSION_INFO", u"StringFileInfo", u"040904B0",       u"CompanyName", u"FileDescription",
      u"FileVersion",     u"InternalName",   u"LegalCopyright", u"OriginalFilename", u"ProductName",
      u"ProductVersion",  u"VarFileInfo",    u"Translation"};
  // The order is depth first, so the strings come before VarFileInfo, the root's second child.
  EXPECT_EQ(keys, expected);
  // The translation's value is the last four bytes: 0x0409, 1200.
  EXPECT_EQ(cursor.u32(bytes.size() - 4, ""), 0x04B00409u);
}

TEST(VersionResource, ReadsBackWhatWasBuilt) {
  const brand::VersionInfo info = sample_info();
  const brand::VersionInfo read = brand::read_version_info(brand::build_version_info(info));
  EXPECT_EQ(read.file_version, info.file_version);
  EXPECT_EQ(read.product_version, info.product_version);
  // sample_info doesn't set the system or the file type, so these two are the defaults for a
  // Windows NT application.
  EXPECT_EQ(read.os, 0x40004u);
  EXPECT_EQ(read.file_type, 1u);
  EXPECT_EQ(read.strings, info.strings);
}

TEST(VersionResource, RefusesMalformedResources) {
  std::vector<std::uint8_t> good = brand::build_version_info(sample_info());
  std::vector<std::uint8_t> too_long = good;
  // Claims four bytes more than the buffer has.
  brand::put_u16(too_long, 0, static_cast<std::uint16_t>(good.size() + 4));
  std::vector<std::uint8_t> wrong_key = good;
  // Byte 6 is the first character of the root's key, and byte 40 below is the low byte of the
  // fixed value's signature.
  wrong_key[6] = 'X';
  std::vector<std::uint8_t> wrong_signature = good;
  wrong_signature[40] = 0;
  std::vector<std::uint8_t> child_overrun = good;
  brand::put_u16(child_overrun, 92, 0xFFF0);  // StringFileInfo's length
  // The four-byte input states its own length correctly but is shorter than the 6-byte node
  // header.
  for (const std::vector<std::uint8_t>& bytes :
       {std::vector<std::uint8_t>{}, std::vector<std::uint8_t>{4, 0, 0, 0}, too_long, wrong_key, wrong_signature,
        child_overrun})
    EXPECT_THROW(brand::read_version_info(bytes), brand::Error);
}

TEST(ParseVersion, AcceptsOneToFourNumbersUpTo65535) {
  EXPECT_EQ(brand::parse_version("7"), (brand::BinaryVersion{7, 0, 0, 0}));
  EXPECT_EQ(brand::parse_version("1.2.3"), (brand::BinaryVersion{1, 2, 3, 0}));
  // Leading zeros are read as decimal, so 01 is 1; parts left out, as in the lines above, become
  // 0.
  EXPECT_EQ(brand::parse_version("65535.0.01.4"), (brand::BinaryVersion{65535, 0, 1, 4}));
  // 65536 is one past the limit, and 4294967297 is 2^32 + 1, which would pass as 1 if the number
  // wrapped at 32 bits before the range check.
  for (const char* wrong : {"", ".", "1.", ".1", "1..2", "1.2.3.4.5", "65536", "1.99999", "1.2a", "-1", " 1",
                            "1,2", "+1", "4294967297"})
    EXPECT_THROW(brand::parse_version(wrong), brand::Error) << wrong;
}

}  // namespace
