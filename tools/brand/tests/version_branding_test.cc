// The branded version resource: what the request sets lands in the first
// string table, in place where the key was; every other key and table,
// and the translations of the others, stay in order; the new fields set
// their strings and file flags; --language renames the first table and
// its translation.

#include "version_branding.h"

#include <gtest/gtest.h>

#include "formats/format_error.h"
#include "formats/version_resource.h"
#include "utf_text.h"

namespace {

// ProductName sits between keys the tests never request, so both a lost neighbour and a moved key
// would show. The second table repeats ProductName to catch a change that reaches too far.
version_info input_info() {
  version_info info;
  info.key = u"VS_VERSION_INFO";
  info.fixed.file_version = {1, 0, 0, 0};
  info.string_tables.push_back(version_string_table{u"040904B0",
                                                    {{u"Comments", u"kept comment"},
                                                     {u"ProductName", u"old name"},
                                                     {u"LegalTrademarks", u"kept mark"},
                                                     {u"Custom Key", u"kept custom"}}});
  info.string_tables.push_back(version_string_table{u"040704B0", {{u"ProductName", u"alter Name"}}});
  // One pair per table in the same order, language in the low word: 0x04B00407 belongs to
  // 040704B0.
  info.translations = {0x04B00409u, 0x04B00407u};
  return info;
}

// Sends the input through the whole path: build the bytes, brand them, read the result back. The
// reader reports damage in `fault`, so checking it here makes each test that uses this helper also
// check that the output is well formed.
version_info branded(const brand_request& request, const version_info& input = input_info()) {
  const std::vector<std::uint8_t> bytes = brand_version_resource(build_version_info(input), request);
  version_info info = read_version_info(bytes.data(), bytes.size());
  EXPECT_EQ(info.fault, "");
  return info;
}

// Keeps the stored order, so comparing the result checks positions as well as values.
std::vector<std::string> keys_and_values(const version_string_table& table) {
  std::vector<std::string> out;
  for (const version_entry& entry : table.strings) out.push_back(utf16_to_utf8(entry.key + u"=" + entry.value));
  return out;
}

// Gives each request an output name, from which OriginalFilename and InternalName are filled even
// when a test sets nothing else.
brand_request named(const char* output) {
  brand_request request;
  request.output_file_name = output;
  return request;
}

TEST(BrandVersionResource, KeepsEveryKeyAndTableItDoesNotSet) {
  brand_request request = named("MyApp.exe");
  request.product_name = "New name";
  const version_info info = branded(request);
  ASSERT_EQ(info.string_tables.size(), 2u);
  // ProductName changes in its old second place, and the keys the input lacked go to the end.
  // FileDescription was not requested and takes the product name; InternalName is the output name
  // without its extension.
  EXPECT_EQ(keys_and_values(info.string_tables[0]),
            (std::vector<std::string>{"Comments=kept comment", "ProductName=New name", "LegalTrademarks=kept mark",
                                      "Custom Key=kept custom", "FileDescription=New name",
                                      "OriginalFilename=MyApp.exe", "InternalName=MyApp"}));
  EXPECT_EQ(keys_and_values(info.string_tables[1]), std::vector<std::string>{"ProductName=alter Name"});
  EXPECT_EQ(info.translations, (std::vector<std::uint32_t>{0x04B00409u, 0x04B00407u}));
  EXPECT_EQ(info.fixed.file_version, (binary_version{1, 0, 0, 0}));
}

TEST(BrandVersionResource, SetsTheNewFieldsWithTheirFlags) {
  brand_request request = named("a.exe");
  request.comments = "Built by CI";
  // These three UTF-8 bytes are U+2122, a single UTF-16 unit in the stored string.
  request.trademarks = "Example\xE2\x84\xA2";
  request.private_build = "built by jo";
  request.special_build = "for the fair";
  request.prerelease = true;
  const version_info set = branded(request);
  const version_string_table& table = set.string_tables[0];
  EXPECT_EQ(*find_version_string(table, u"Comments"), u"Built by CI");
  EXPECT_EQ(*find_version_string(table, u"LegalTrademarks"), u"Example\u2122");
  EXPECT_EQ(*find_version_string(table, u"PrivateBuild"), u"built by jo");
  EXPECT_EQ(*find_version_string(table, u"SpecialBuild"), u"for the fair");
  EXPECT_EQ(set.fixed.flags, version_flag_prerelease | version_flag_private_build | version_flag_special_build);
  // Brands the result again with nothing but an output name: fields left unset must keep the flags
  // and strings of the earlier run.
  const std::string shown = describe_version_resource(brand_version_resource(build_version_info(set), named("a.exe")));
  EXPECT_NE(shown.find("  file flags: prerelease, private build, special build\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("  other string table 040704B0\n    ProductName: alter Name\n"), std::string::npos) << shown;

  // An empty build text removes the string and its flag; --no-prerelease
  // clears that flag.
  brand_request clear = named("a.exe");
  // Empty differs from unset here: the unset fields in the run above left the strings alone.
  clear.private_build = "";
  clear.special_build = "";
  clear.prerelease = false;
  // Starts from `set`, because the default input has no flags or build strings to clear.
  const version_info cleared = branded(clear, set);
  // A null result means that the key is gone, not merely that its value is empty.
  EXPECT_EQ(find_version_string(cleared.string_tables[0], u"PrivateBuild"), nullptr);
  EXPECT_EQ(find_version_string(cleared.string_tables[0], u"SpecialBuild"), nullptr);
  EXPECT_EQ(cleared.fixed.flags, 0u);
}

TEST(BrandVersionResource, LanguageRenamesTheFirstTableAndItsTranslation) {
  brand_request request = named("a.exe");
  // The language appears in two places that must agree: as the first four hex digits of the table
  // key and as the low word of the translation. The code page 04B0 stays as it was.
  request.language = 0x0413;  // Dutch
  const version_info info = branded(request);
  EXPECT_EQ(info.string_tables[0].key, u"041304B0");
  EXPECT_EQ(info.string_tables[1].key, u"040704B0");
  EXPECT_EQ(info.translations, (std::vector<std::uint32_t>{0x04B00413u, 0x04B00407u}))
      << "the old first pair is replaced, the others kept";
  EXPECT_NE(describe_version_resource(build_version_info(info)).find("  language: 0x0413 (string table 041304B0)\n"),
            std::string::npos);
  // Without --language the input's stays, so branding again keeps Dutch.
  EXPECT_EQ(branded(named("a.exe"), info).string_tables[0].key, u"041304B0");
}

TEST(BrandVersionResource, StartsAsTheBuildWouldWithoutAResource) {
  brand_request request = named("a.exe");
  request.company = "Example";
  // Empty input stands for a file with no version resource, so the table, its key and its
  // translation come from defaults.
  const std::vector<std::uint8_t> bytes = brand_version_resource({}, request);
  const version_info info = read_version_info(bytes.data(), bytes.size());
  ASSERT_EQ(info.string_tables.size(), 1u);
  EXPECT_EQ(info.string_tables[0].key, u"040904B0");
  EXPECT_EQ(info.translations, std::vector<std::uint32_t>{0x04B00409u});
  // All eight standard keys are present even when nothing was requested for them; their values are
  // then empty. Without a product name, FileDescription is empty too.
  EXPECT_EQ(keys_and_values(info.string_tables[0]),
            (std::vector<std::string>{"CompanyName=Example", "FileDescription=", "FileVersion=", "InternalName=a",
                                      "LegalCopyright=", "OriginalFilename=a.exe", "ProductName=",
                                      "ProductVersion="}));
}

TEST(BrandVersionResource, RefusesAMalformedResourceWithItsFault) {
  std::vector<std::uint8_t> bytes = build_version_info(input_info());
  // The root's header and key take 6 + 32 = 38 bytes, padded to 40, and its fixed value takes 52
  // more, so the first child's length is at 92. The two bytes make it 0xFFF0, or 65520.
  bytes[92] = 0xF0;  // StringFileInfo claims more than the root holds
  bytes[93] = 0xFF;
  try {
    brand_version_resource(bytes, named("a.exe"));
    // Without this the test would pass when nothing is thrown.
    FAIL();
  } catch (const format_error& error) {
    EXPECT_EQ(std::string(error.what()),
              "the version resource is malformed: a node inside \"VS_VERSION_INFO\" has a wrong length or an "
              "unterminated key");
  }
}

}  // namespace
