// The version resource: one walk that reads what resource compilers write
// and survives damage without reading past the bytes, the launcher's
// lookup of one string on top of it, and the writer, whose output is laid
// out as VerQueryValueW walks it and reads back as what went in.

#include "formats/version_resource.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/byte_cursor.h"
#include "formats/byte_writer.h"
#include "formats/format_error.h"

namespace {

// A version resource as the resource compiler lays it out.
struct version_writer {
  std::vector<unsigned char> bytes;
  void u16(unsigned value) {
    bytes.push_back(static_cast<unsigned char>(value));
    bytes.push_back(static_cast<unsigned char>(value >> 8));
  }
  void pad() {
    while (bytes.size() % 4 != 0) bytes.push_back(0);
  }
  // Starts a node; returns its offset for end_node.
  std::size_t begin_node(const std::wstring& key, unsigned value_length, bool text) {
    pad();
    std::size_t at = bytes.size();
    u16(0);
    u16(value_length);
    u16(text ? 1 : 0);
    for (wchar_t c : key) u16(c);
    u16(0);
    pad();
    return at;
  }
  void end_node(std::size_t at) {
    std::size_t length = bytes.size() - at;
    bytes[at] = static_cast<unsigned char>(length);
    bytes[at + 1] = static_cast<unsigned char>(length >> 8);
  }
  void string_value(const std::wstring& key, const std::wstring& value) {
    std::size_t at = begin_node(key, static_cast<unsigned>(value.size() + 1), true);
    for (wchar_t c : value) u16(c);
    u16(0);
    end_node(at);
  }
};

std::vector<unsigned char> version_resource(const std::wstring& product) {
  version_writer w;
  std::size_t root = w.begin_node(L"VS_VERSION_INFO", 52, false);
  for (unsigned char byte : {0xBD, 0x04, 0xEF, 0xFE}) w.bytes.push_back(byte);  // VS_FIXEDFILEINFO's signature
  for (int i = 4; i < 52; ++i) w.bytes.push_back(0);
  std::size_t var = w.begin_node(L"VarFileInfo", 0, true);
  w.end_node(var);
  std::size_t strings = w.begin_node(L"StringFileInfo", 0, true);
  std::size_t table = w.begin_node(L"040904B0", 0, true);
  w.string_value(L"CompanyName", L"Example");
  w.string_value(L"ProductName", product);
  w.end_node(table);
  w.end_node(strings);
  w.end_node(root);
  return w.bytes;
}

// ProductName is found wherever StringFileInfo stands, and a damaged
// resource gives nothing instead of a read past its end.
TEST(VersionString, FindsProductNameAndSurvivesDamage) {
  std::vector<unsigned char> resource = version_resource(L"Caf\u00E9 Editor");
  EXPECT_EQ(version_string(resource.data(), resource.size(), L"ProductName"), L"Caf\u00E9 Editor");
  EXPECT_EQ(version_string(resource.data(), resource.size(), L"CompanyName"), L"Example");
  EXPECT_EQ(version_string(resource.data(), resource.size(), L"FileVersion"), L"");
  EXPECT_EQ(version_string(nullptr, 0, L"ProductName"), L"");

  // Every truncation, and a root that claims more than the buffer holds.
  for (std::size_t size = 0; size < resource.size(); ++size) {
    std::vector<unsigned char> cut(resource.begin(), resource.begin() + static_cast<std::ptrdiff_t>(size));
    EXPECT_EQ(version_string(cut.data(), cut.size(), L"ProductName"), L"") << "cut to " << size << " bytes";
  }
  std::vector<unsigned char> lying = resource;
  lying[0] = 0xFF;
  lying[1] = 0xFF;
  EXPECT_EQ(version_string(lying.data(), lying.size(), L"ProductName"), L"");
}

// Two string tables and a translation, as a resource script with two
// languages gives them.
std::vector<unsigned char> two_table_resource() {
  version_writer w;
  std::size_t root = w.begin_node(L"VS_VERSION_INFO", 0, false);
  std::size_t strings = w.begin_node(L"StringFileInfo", 0, true);
  std::size_t german = w.begin_node(L"040704B0", 0, true);
  w.string_value(L"Comments", L"Kommentar");
  w.end_node(german);
  std::size_t english = w.begin_node(L"040904B0", 0, true);
  w.string_value(L"Comments", L"Comment");
  w.string_value(L"ProductName", L"English name");
  w.end_node(english);
  w.end_node(strings);
  std::size_t var = w.begin_node(L"VarFileInfo", 0, true);
  std::size_t translation = w.begin_node(L"Translation", 8, false);
  for (unsigned value : {0x0407u, 1200u, 0x0409u, 1200u}) w.u16(value);
  w.end_node(translation);
  w.end_node(var);
  w.end_node(root);
  return w.bytes;
}

// The launcher's title is the first table's value that exists: a table
// without ProductName is passed over.
TEST(VersionString, TakesTheFirstTableThatHoldsTheName) {
  std::vector<unsigned char> resource = two_table_resource();
  EXPECT_EQ(version_string(resource.data(), resource.size(), L"ProductName"), L"English name");
  EXPECT_EQ(version_string(resource.data(), resource.size(), L"Comments"), L"Kommentar");
}

// The walk keeps every table, every key in its order, and the translations.
TEST(ReadVersionInfo, KeepsEveryTableAndKeyInOrder) {
  std::vector<unsigned char> resource = two_table_resource();
  const version_info info = read_version_info(resource.data(), resource.size());
  EXPECT_EQ(info.fault, "");
  EXPECT_EQ(info.key, u"VS_VERSION_INFO");
  EXPECT_FALSE(info.has_fixed_info) << "wValueLength 0: no fixed part";
  ASSERT_EQ(info.string_tables.size(), 2u);
  EXPECT_EQ(info.string_tables[0].key, u"040704B0");
  EXPECT_EQ(info.string_tables[1].key, u"040904B0");
  ASSERT_EQ(info.string_tables[1].strings.size(), 2u);
  EXPECT_EQ(info.string_tables[1].strings[0].key, u"Comments");
  EXPECT_EQ(info.string_tables[1].strings[1].value, u"English name");
  EXPECT_EQ(info.translations, (std::vector<std::uint32_t>{0x04B00407u, 0x04B00409u}));
}

// A damaged node ends its list, keeps what came before, and says so; a
// value whose wValueLength is short still reads to its NUL, as the
// launcher always has.
TEST(ReadVersionInfo, NamesTheFirstFaultAndKeepsWhatCameBefore) {
  std::vector<unsigned char> resource = version_resource(L"Name");
  const version_info good = read_version_info(resource.data(), resource.size());
  EXPECT_EQ(good.fault, "");
  ASSERT_EQ(good.string_tables.size(), 1u);

  // ProductName's node, the last of its table, claims more than the table
  // holds: its key starts 6 bytes into it.
  std::vector<unsigned char> overrun = resource;
  std::size_t at = 0;
  for (std::size_t i = 6; i + 4 < resource.size() && at == 0; ++i)
    if (resource[i] == 'P' && resource[i + 2] == 'r' && resource[i + 4] == 'o') at = i - 6;
  ASSERT_NE(at, 0u);
  overrun[at] = 0xF0;
  overrun[at + 1] = 0x0F;
  const version_info damaged = read_version_info(overrun.data(), overrun.size());
  EXPECT_NE(damaged.fault.find("\"040904B0\""), std::string::npos) << damaged.fault;
  ASSERT_EQ(damaged.string_tables.size(), 1u);
  ASSERT_EQ(damaged.string_tables[0].strings.size(), 1u) << "CompanyName, read before the damage, stays";
  EXPECT_EQ(version_string(overrun.data(), overrun.size(), L"ProductName"), L"");

  std::vector<unsigned char> short_length = resource;
  short_length[at + 2] = 1;  // wValueLength 1 of "Name" and its NUL
  EXPECT_EQ(version_string(short_length.data(), short_length.size(), L"ProductName"), L"Name");

  std::vector<unsigned char> wrong_signature = resource;
  wrong_signature[40] = 0;
  const version_info unsigned_fixed = read_version_info(wrong_signature.data(), wrong_signature.size());
  EXPECT_FALSE(unsigned_fixed.has_fixed_info);
  EXPECT_EQ(unsigned_fixed.fault, "the fixed part has a wrong signature");
}

version_info sample_info() {
  version_info info;
  info.fixed.file_version = {1, 2, 3, 4};
  info.fixed.product_version = {5, 6, 0, 65535};
  info.fixed.flags = version_flag_prerelease;
  version_string_table table{u"040904B0", {}};
  for (const char16_t* key : {u"CompanyName", u"Comments", u"ProductName"})
    set_version_string(table, key, std::u16string(key) + u" value");
  set_version_string(table, u"CompanyName", u"\u00DCn\u00EFc\u00F6d\u00E9 \U0001F600 Ltd");
  info.string_tables.push_back(table);
  info.string_tables.push_back(version_string_table{u"040704B0", {{u"Comments", u""}}});
  info.translations = {0x04B00409u, 0x04B00407u};
  return info;
}

// Checks one node and its children against the layout rules; returns the
// keys seen, depth first.
void check_node(const byte_cursor& bytes, std::size_t at, std::size_t end, std::vector<std::u16string>& keys) {
  ASSERT_EQ(at % 4, 0u);
  const std::size_t length = bytes.u16(at, "");
  const std::size_t value_length = bytes.u16(at + 2, "");
  const bool text = bytes.u16(at + 4, "") == 1;
  ASSERT_LE(at + length, end);
  std::u16string key;
  std::size_t offset = at + 6;
  while (char16_t unit = bytes.u16(offset, "")) key += unit, offset += 2;
  keys.push_back(key);
  const std::size_t value_at = align_up(offset + 2, 4);
  const std::size_t value_bytes = text ? value_length * 2 : value_length;
  if (text && value_length != 0) EXPECT_EQ(bytes.u16(value_at + value_bytes - 2, ""), 0) << "text ends in NUL";
  for (std::size_t child = align_up(value_at + value_bytes, 4); child < at + length;) {
    check_node(bytes, child, at + length, keys);
    child = align_up(child + bytes.u16(child, ""), 4);
  }
}

TEST(BuildVersionInfo, BuildsTheLayoutVerQueryValueWalks) {
  const std::vector<std::uint8_t> bytes = build_version_info(sample_info());
  const byte_cursor cursor(bytes);
  EXPECT_EQ(cursor.u16(0, ""), bytes.size());
  EXPECT_EQ(cursor.u16(2, ""), 52);  // VS_FIXEDFILEINFO
  EXPECT_EQ(cursor.u32(40, ""), 0xFEEF04BDu);
  std::vector<std::u16string> keys;
  check_node(cursor, 0, bytes.size(), keys);
  const std::vector<std::u16string> expected = {u"VS_VERSION_INFO", u"StringFileInfo", u"040904B0", u"CompanyName",
                                                u"Comments",        u"ProductName",    u"040704B0", u"Comments",
                                                u"VarFileInfo",     u"Translation"};
  EXPECT_EQ(keys, expected);
  // The translations are the last eight bytes.
  EXPECT_EQ(cursor.u32(bytes.size() - 8, ""), 0x04B00409u);
  EXPECT_EQ(cursor.u32(bytes.size() - 4, ""), 0x04B00407u);
}

TEST(BuildVersionInfo, ReadsBackWhatWasBuilt) {
  const version_info info = sample_info();
  const std::vector<std::uint8_t> bytes = build_version_info(info);
  const version_info read = read_version_info(bytes.data(), bytes.size());
  EXPECT_EQ(read.fault, "");
  EXPECT_TRUE(read.has_fixed_info);
  EXPECT_EQ(read.fixed.file_version, info.fixed.file_version);
  EXPECT_EQ(read.fixed.product_version, info.fixed.product_version);
  EXPECT_EQ(read.fixed.flags, version_flag_prerelease);
  EXPECT_EQ(read.fixed.os, 0x40004u);
  ASSERT_EQ(read.string_tables.size(), 2u);
  for (std::size_t t = 0; t < 2; ++t) {
    EXPECT_EQ(read.string_tables[t].key, info.string_tables[t].key);
    ASSERT_EQ(read.string_tables[t].strings.size(), info.string_tables[t].strings.size());
    for (std::size_t i = 0; i < info.string_tables[t].strings.size(); ++i)
      EXPECT_EQ(read.string_tables[t].strings[i].value, info.string_tables[t].strings[i].value);
  }
  EXPECT_EQ(read.translations, info.translations);
  EXPECT_EQ(build_version_info(read), bytes) << "a fixed point";
}

// A text or a resource past 16 bits is refused with the text's name and
// the limit, never cut.
TEST(BuildVersionInfo, NamesTheTextThatIsTooLong) {
  version_info one_long;
  one_long.string_tables.push_back(
      version_string_table{u"040904B0", {{u"Comments", std::u16string(version_text_max_units + 1, u'x')}}});
  try {
    build_version_info(one_long);
    FAIL();
  } catch (const format_error& error) {
    EXPECT_EQ(std::string(error.what()), "Comments is 32001 UTF-16 code units long; a version text may have at most 32000");
  }
  version_info together;
  together.string_tables.push_back(version_string_table{
      u"040904B0", {{u"Comments", std::u16string(20000, u'x')}, {u"LegalTrademarks", std::u16string(19000, u'y')}}});
  try {
    build_version_info(together);
    FAIL();
  } catch (const format_error& error) {
    EXPECT_NE(std::string(error.what()).find("at most 65535; the longest text is Comments, 20000 UTF-16 code units"),
              std::string::npos)
        << error.what();
  }
}

}  // namespace
