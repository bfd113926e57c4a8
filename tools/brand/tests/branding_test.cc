// Branding replaces the icon, the version resource and the options and
// nothing else: read back with the tool's own reader, the output carries
// what was asked for, every other section is byte-identical, the checksum
// is right, and branding the output again changes no byte. Runs on a
// hand-made launcher-like image and, when the build gives one, on the
// real launcher.exe.

#include "branding.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "options_text.h"
#include "pe_image.h"
#include "resource_tree.h"
#include "test_pe.h"
#include "version_resource.h"

namespace {

using namespace brand_test;

const brand::Resource* find(const std::vector<brand::Resource>& resources, std::uint16_t type,
                            const brand::ResourceName& name) {
  for (const brand::Resource& r : resources)
    if (!r.type.is_string && r.type.id == type && r.name == name) return &r;
  return nullptr;
}

brand::VersionInfo version_of(const std::vector<brand::Resource>& resources) {
  const brand::Resource* version = find(resources, brand::kRtVersion, brand::ResourceName::number(1));
  if (version == nullptr) ADD_FAILURE() << "no version resource";
  return version ? brand::read_version_info(version->data) : brand::VersionInfo{};
}

std::string options_of(const std::vector<brand::Resource>& resources) {
  const brand::Resource* options = find(resources, brand::kRtRcdata, brand::ResourceName::string(u"LAUNCHER_OPTIONS"));
  return options ? std::string(options->data.begin(), options->data.end()) : "(none)";
}

std::vector<brand::Resource> resources_of(const std::vector<std::uint8_t>& file) {
  return brand::read_resources(brand::read_pe_image(file));
}

brand::BrandRequest full_request() {
  brand::BrandRequest request;
  request.icon = brand::read_ico_file(make_ico({{0, true, 700}, {48, false, 300}, {16, false, 90}}));
  request.version = "2.5.1";
  request.product_version = "2.5";
  request.product_name = "My App";
  request.description = "My App, the application";
  request.company = "Example Ltd";
  request.copyright = "Copyright (C) 2026 Example Ltd";
  request.forward_arguments = true;
  request.expand_appdir = true;
  request.output_file_name = "MyApp.exe";
  return request;
}

std::vector<std::uint8_t> read_launcher() {
  std::ifstream in(BRAND_TEST_LAUNCHER, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The two inputs: the hand-made image and the real launcher.
class Branding : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (std::string(GetParam()) == "hand_made") {
      input_ = make_test_pe(launcher_like_resources());
      return;
    }
    if (std::string(BRAND_TEST_LAUNCHER).empty()) GTEST_SKIP() << "no built launcher given (BRAND_TEST_LAUNCHER)";
    input_ = read_launcher();
    if (input_.empty()) GTEST_SKIP() << "the launcher " << BRAND_TEST_LAUNCHER << " is not built";
  }
  std::vector<std::uint8_t> input_;
};

TEST_P(Branding, CarriesWhatWasAskedFor) {
  const brand::BrandRequest request = full_request();
  const std::vector<std::uint8_t> output = brand::brand_executable(input_, request);
  const std::vector<brand::Resource> resources = resources_of(output);

  const brand::VersionInfo version = version_of(resources);
  EXPECT_EQ(version.file_version, (brand::BinaryVersion{2, 5, 1, 0}));
  EXPECT_EQ(version.product_version, (brand::BinaryVersion{2, 5, 0, 0}));
  const std::vector<std::pair<std::string, std::string>> strings = {
      {"CompanyName", "Example Ltd"},      {"FileDescription", "My App, the application"},
      {"FileVersion", "2.5.1"},            {"InternalName", "MyApp"},
      {"LegalCopyright", "Copyright (C) 2026 Example Ltd"},
      {"OriginalFilename", "MyApp.exe"},   {"ProductName", "My App"},
      {"ProductVersion", "2.5"}};
  EXPECT_EQ(version.strings, strings);

  // The group lists exactly the .ico's images, each stored byte for byte.
  const brand::Resource* group = find(resources, brand::kRtGroupIcon, brand::ResourceName::number(1));
  ASSERT_NE(group, nullptr);
  const std::vector<brand::IconGroupEntry> entries = brand::read_icon_group(group->data);
  ASSERT_EQ(entries.size(), request.icon->size());
  std::size_t icons = 0;
  for (const brand::Resource& r : resources) icons += !r.type.is_string && r.type.id == brand::kRtIcon;
  EXPECT_EQ(icons, entries.size()) << "the old images are dropped";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const brand::Resource* icon = find(resources, brand::kRtIcon, brand::ResourceName::number(entries[i].icon_id));
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->data, (*request.icon)[i].data);
    EXPECT_EQ(icon->language, group->language);
    EXPECT_EQ(entries[i].fields.width, (*request.icon)[i].width);
    EXPECT_EQ(entries[i].bytes, (*request.icon)[i].data.size());
  }

  EXPECT_EQ(options_of(resources), "launcher-options 1\nforward-arguments=on\nfailure-dialog=off\nexpand-appdir=on\n");
  // The manifest, like every resource not named above, is unchanged.
  const brand::Resource* manifest = find(resources, 24, brand::ResourceName::number(1));
  const std::vector<brand::Resource> original = resources_of(input_);
  const brand::Resource* old_manifest = find(original, 24, brand::ResourceName::number(1));
  ASSERT_NE(manifest, nullptr);
  ASSERT_NE(old_manifest, nullptr);
  EXPECT_EQ(manifest->data, old_manifest->data);
}

TEST_P(Branding, KeepsEverySectionButTheResourcesAndSetsTheChecksum) {
  const std::vector<std::uint8_t> output = brand::brand_executable(input_, full_request());
  const brand::PeImage before = brand::read_pe_image(input_);
  const brand::PeImage after = brand::read_pe_image(output);
  ASSERT_GE(after.sections.size(), before.sections.size());
  for (std::size_t i = 0; i < before.sections.size(); ++i) {
    const brand::Section& old = before.sections[i];
    if (old.virtual_address == after.resources.address) continue;  // rebuilt in place
    const brand::Section& now = after.sections[i];
    EXPECT_EQ(now.name, old.name);
    EXPECT_EQ(now.raw_pointer, old.raw_pointer);
    ASSERT_EQ(now.raw_size, old.raw_size);
    EXPECT_TRUE(std::equal(input_.begin() + old.raw_pointer, input_.begin() + old.raw_pointer + old.raw_size,
                           output.begin() + now.raw_pointer))
        << old.name;
  }
  const std::size_t field = brand::checksum_offset(after);
  EXPECT_EQ(get_u32(output, field), brand::pe_checksum(output, field));
  EXPECT_NE(get_u32(output, field), 0u);
}

TEST_P(Branding, GivesTheSameBytesWhenBrandingItsOutputAgain) {
  const brand::BrandRequest request = full_request();
  const std::vector<std::uint8_t> once = brand::brand_executable(input_, request);
  EXPECT_EQ(brand::brand_executable(input_, request), once);
  EXPECT_EQ(brand::brand_executable(once, request), once);
}

TEST_P(Branding, KeepsWhatIsNotGivenAndDerivesTheDefaults) {
  const std::vector<brand::Resource> original = resources_of(input_);
  brand::BrandRequest first;
  first.output_file_name = "First.exe";
  first.company = "Kept Ltd";
  first.failure_dialog = true;
  const std::vector<std::uint8_t> once = brand::brand_executable(input_, first);
  const brand::VersionInfo kept = version_of(resources_of(once));
  EXPECT_EQ(kept.file_version, version_of(original).file_version);
  EXPECT_EQ(brand::version_string(kept, "ProductName"), brand::version_string(version_of(original), "ProductName"));
  EXPECT_EQ(brand::version_string(kept, "InternalName"), "First");
  // The icon is not touched without --icon.
  EXPECT_EQ(find(resources_of(once), brand::kRtGroupIcon, brand::ResourceName::number(1))->data,
            find(original, brand::kRtGroupIcon, brand::ResourceName::number(1))->data);

  brand::BrandRequest second;
  second.output_file_name = "second";
  second.version = "3.1";
  second.product_name = "Second";
  second.expand_appdir = false;
  const brand::VersionInfo derived = version_of(resources_of(brand::brand_executable(once, second)));
  EXPECT_EQ(derived.product_version, (brand::BinaryVersion{3, 1, 0, 0}));
  EXPECT_EQ(brand::version_string(derived, "ProductVersion"), "3.1");
  EXPECT_EQ(brand::version_string(derived, "FileDescription"), "Second");
  EXPECT_EQ(brand::version_string(derived, "CompanyName"), "Kept Ltd");
  EXPECT_EQ(brand::version_string(derived, "OriginalFilename"), "second");
  EXPECT_EQ(brand::version_string(derived, "InternalName"), "second");
  EXPECT_EQ(options_of(resources_of(brand::brand_executable(once, second))),
            "launcher-options 1\nforward-arguments=off\nfailure-dialog=on\nexpand-appdir=off\n");
}

TEST_P(Branding, RefusesASignedInputUnlessTheSignatureIsStripped) {
  std::vector<std::uint8_t> signed_file = input_;
  const brand::PeImage image = brand::read_pe_image(input_);
  while (signed_file.size() % 8 != 0) signed_file.push_back(0);
  const std::uint32_t at = static_cast<std::uint32_t>(signed_file.size());
  signed_file.insert(signed_file.end(), 64, 0x30);
  put_u32(signed_file, image.optional_offset + 112 + 32, at);
  put_u32(signed_file, image.optional_offset + 112 + 36, 64);
  brand::BrandRequest request = full_request();
  try {
    brand::brand_executable(signed_file, request);
    ADD_FAILURE() << "a signed input was branded";
  } catch (const brand::Error& error) {
    EXPECT_STREQ(error.what(),
                 "the executable is signed; brand it first and sign afterwards, or pass --strip-signature");
  }
  request.strip_signature = true;
  EXPECT_EQ(brand::brand_executable(signed_file, request), brand::brand_executable(input_, request));
}

TEST_P(Branding, PrintsVersionIconsAndOptions) {
  const std::string text = brand::describe_executable(brand::brand_executable(input_, full_request()));
  for (const char* line : {"  binary file version: 2.5.1.0\n", "  ProductName: My App\n",
                           "  256x256, 32-bit, PNG, 700 bytes\n", "  48x48, 32-bit, BMP, 300 bytes\n",
                           ": 3 images\n", "  forward-arguments=on\n", "  failure-dialog=off\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\nin\n" << text;
}

INSTANTIATE_TEST_SUITE_P(Inputs, Branding, ::testing::Values("hand_made", "built_launcher"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

TEST(Branding, StartsFromAllOffWithoutAnOptionsResource) {
  std::vector<brand::Resource> resources = launcher_like_resources();
  resources.pop_back();  // the options resource
  brand::BrandRequest request;
  request.output_file_name = "a.exe";
  request.failure_dialog = true;
  const std::vector<brand::Resource> branded = resources_of(brand::brand_executable(make_test_pe(resources), request));
  EXPECT_EQ(options_of(branded), "launcher-options 1\nforward-arguments=off\nfailure-dialog=on\nexpand-appdir=off\n");
  EXPECT_EQ(find(branded, brand::kRtRcdata, brand::ResourceName::string(u"LAUNCHER_OPTIONS"))->language,
            brand::ResourceName::number(0));
}

TEST(BrandRequest, NamesTheOptionThatIsWrong) {
  const struct {
    void (*set)(brand::BrandRequest&);
    const char* message;
  } cases[] = {
      {[](brand::BrandRequest& r) { r.version = "1.2.3.4.5"; },
       "--version: \"1.2.3.4.5\" is not one to four numbers of 0 to 65535 separated by dots"},
      {[](brand::BrandRequest& r) { r.product_version = "70000"; },
       "--product-version: \"70000\" is not one to four numbers of 0 to 65535 separated by dots"},
      {[](brand::BrandRequest& r) { r.product_name = "two\nlines"; },
       "--product-name: the text must be one line (it holds a line break)"},
      {[](brand::BrandRequest& r) { r.company = "carriage\rreturn"; },
       "--company: the text must be one line (it holds a line break)"},
      {[](brand::BrandRequest& r) { r.copyright = "\xC3"; }, "--copyright: the text is not valid UTF-8"},
  };
  for (const auto& c : cases) {
    brand::BrandRequest request;
    request.output_file_name = "a.exe";
    c.set(request);
    try {
      brand::check_brand_request(request);
      ADD_FAILURE() << c.message;
    } catch (const brand::Error& error) {
      EXPECT_STREQ(error.what(), c.message);
    }
  }
}

}  // namespace

namespace {

// Only the images of the group being replaced go; an icon another group
// uses keeps its id and bytes, and the new images take ids around it.
TEST(Branding, ReplacesOnlyTheFirstGroupsImages) {
  std::vector<brand::Resource> resources = launcher_like_resources();  // group 1 lists icons 1 and 2
  std::vector<brand::IconImage> other(1);
  other[0].width = other[0].height = 24;
  other[0].data = {9, 9, 9};
  resources.push_back(numbered_resource(brand::kRtIcon, 3, 0x409, other[0].data));
  resources.push_back(numbered_resource(brand::kRtGroupIcon, 2, 0x409, brand::build_icon_group(other, {3})));
  brand::BrandRequest request;
  request.output_file_name = "a.exe";
  request.icon = brand::read_ico_file(make_ico({{0, true, 50}, {32, false, 60}, {16, false, 70}}));
  const std::vector<brand::Resource> branded = resources_of(brand::brand_executable(make_test_pe(resources), request));

  std::vector<std::uint16_t> ids;
  for (const brand::IconGroupEntry& entry :
       brand::read_icon_group(find(branded, brand::kRtGroupIcon, brand::ResourceName::number(1))->data))
    ids.push_back(entry.icon_id);
  EXPECT_EQ(ids, (std::vector<std::uint16_t>{1, 2, 4}));
  EXPECT_EQ(find(branded, brand::kRtIcon, brand::ResourceName::number(3))->data, other[0].data);
  EXPECT_EQ(find(branded, brand::kRtGroupIcon, brand::ResourceName::number(2))->data,
            brand::build_icon_group(other, {3}));
  EXPECT_EQ(find(branded, brand::kRtIcon, brand::ResourceName::number(4))->data, (*request.icon)[2].data);
}

}  // namespace

namespace {

// A version or options resource in several languages is branded in each,
// with the values of the first: whichever a reader picks, it sees the brand.
TEST(Branding, BrandsEveryLanguageOfTheVersionAndOptions) {
  std::vector<brand::Resource> resources = launcher_like_resources();
  brand::VersionInfo german;
  brand::set_version_string(german, "ProductName", "Deutsch");
  resources.push_back(numbered_resource(brand::kRtVersion, 1, 0x407, brand::build_version_info(german)));
  brand::Resource options = resources[5];
  options.language = brand::ResourceName::number(0x409);
  options.data = {'x'};
  resources.push_back(options);
  brand::BrandRequest request;
  request.output_file_name = "a.exe";
  request.company = "Example";
  request.failure_dialog = true;
  const std::vector<brand::Resource> branded = resources_of(brand::brand_executable(make_test_pe(resources), request));
  std::size_t versions = 0, texts = 0;
  for (const brand::Resource& r : branded) {
    if (r.type == brand::ResourceName::number(brand::kRtVersion)) {
      ++versions;
      const brand::VersionInfo info = brand::read_version_info(r.data);
      EXPECT_EQ(brand::version_string(info, "CompanyName"), "Example");
      // German (0x407) comes before U.S. English (0x409) in the format's order.
      EXPECT_EQ(brand::version_string(info, "ProductName"), "Deutsch") << "the first language's values";
    }
    if (r.type == brand::ResourceName::number(brand::kRtRcdata)) {
      ++texts;
      EXPECT_EQ(std::string(r.data.begin(), r.data.end()),
                "launcher-options 1\nforward-arguments=off\nfailure-dialog=on\nexpand-appdir=off\n");
    }
  }
  EXPECT_EQ(versions, 2u);
  EXPECT_EQ(texts, 2u);
}

}  // namespace
