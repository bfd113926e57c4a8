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

#include "formats/launcher_options.h"
#include "pe_image.h"
#include "resource_tree.h"
#include "test_pe.h"
#include "formats/version_resource.h"
#include "utf_text.h"

namespace {

using namespace test_pe;

// Returns the first match in list order and ignores the language, so with several languages of one
// resource it sees just one of them. The pointer points into the caller's vector: it is good while
// that vector lives and is not resized. A resource whose type is a string is passed over before
// its numeric id is compared. No match gives null.
const pe_resource* find(const std::vector<pe_resource>& resources, std::uint16_t type,
                            const resource_name& name) {
  for (const pe_resource& r : resources)
    if (!r.type.is_string && r.type.id == type && r.name == name) return &r;
  return nullptr;
}

// A missing version resource is recorded as a failure, but the test goes on: the empty
// version_info returned here keeps callers from following a null pointer, and text_of then answers
// "(no table)".
version_info version_of(const std::vector<pe_resource>& resources) {
  const pe_resource* version = find(resources, rt_version, resource_name::number(1));
  if (version == nullptr) ADD_FAILURE() << "no version resource";
  return version ? read_version_info(version->data.data(), version->data.size()) : version_info{};
}

// A string of the first table, UTF-8; "(none)" when it has no such key.
std::string text_of(const version_info& info, const char16_t* key) {
  // This has to come before the [0] below. A text of its own tells a version resource without
  // string tables apart from a table that lacks the key.
  if (info.string_tables.empty()) return "(no table)";
  const std::u16string* value = find_version_string(info.string_tables[0], key);
  return value ? utf16_to_utf8(*value) : "(none)";
}

// Keeps the table's order, so comparing the result with a list checks the order of the strings as
// well as their values. UTF-8 lets a failed comparison print readable text.
std::vector<std::pair<std::string, std::string>> strings_of(const version_string_table& table) {
  std::vector<std::pair<std::string, std::string>> strings;
  for (const version_entry& entry : table.strings) strings.emplace_back(utf16_to_utf8(entry.key), utf16_to_utf8(entry.value));
  return strings;
}

// Indexes into brand_request::options, in launcher_option_fields' order.
constexpr std::size_t forward_arguments = 0, failure_dialog = 1, expand_appdir = 2, transactional_update = 3,
                      user_flags = 4, single_instance = 5;

// Gives the raw bytes, neither trimmed nor parsed, so the comparisons also catch a stray
// terminator, a wrong line end or a changed order of lines.
std::string options_of(const std::vector<pe_resource>& resources) {
  const pe_resource* options = find(resources, rt_rcdata, resource_name::string(u"LAUNCHER_OPTIONS"));
  return options ? std::string(options->data.begin(), options->data.end()) : "(none)";
}

// Parses the finished bytes from the headers on, so a test sees what a reader of the written file
// gets, not some state left over from branding.
std::vector<pe_resource> resources_of(const std::vector<std::uint8_t>& file) {
  return read_resources(read_pe_image(file));
}

// Sets each text field but leaves some options unset, which is not the same as off: an unset
// option keeps the input's value. The tests that expect failure-dialog=off from this request
// therefore rely on both inputs having it off.
brand_request full_request() {
  brand_request request;
  // A width of 0 is how an icon directory writes 256. The three images mix PNG and BMP, so both
  // kinds pass through the whole path.
  request.icon = read_ico_file(make_ico({{0, true, 700}, {48, false, 300}, {16, false, 90}}));
  request.version = "2.5.1";
  // Differs from the file version on purpose: "2.5" against "2.5.1" shows up any mix-up of the
  // two, in the strings and in the binary fields.
  request.product_version = "2.5";
  request.product_name = "My App";
  request.description = "My App, the application";
  request.company = "Example Ltd";
  request.copyright = "Copyright (C) 2026 Example Ltd";
  request.options[forward_arguments] = true;
  request.options[expand_appdir] = true;
  request.output_file_name = "MyApp.exe";
  return request;
}

// A file that cannot be opened gives an empty vector, not an error; SetUp takes that as "not
// built". Binary mode matters on Windows, where text mode would change line-end bytes and stop at
// a Ctrl-Z.
std::vector<std::uint8_t> read_launcher() {
  std::ifstream in(BRAND_TEST_LAUNCHER, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The two inputs: the hand-made image and the real launcher.
class Branding : public ::testing::TestWithParam<const char*> {
 protected:
  // Runs before each parameterized test. A skip raised here also skips the test body, so the
  // bodies can take input_ to be a complete image.
  void SetUp() override {
    if (std::string(GetParam()) == "hand_made") {
      // Returns before BRAND_TEST_LAUNCHER is looked at, so this half of the suite runs even when
      // no launcher was built.
      input_ = make_test_pe(launcher_like_resources());
      return;
    }
    // GTEST_SKIP returns from SetUp, so an empty path is never opened. The two skips differ in
    // their message: no path was configured, or the path has no readable file.
    if (std::string(BRAND_TEST_LAUNCHER).empty()) GTEST_SKIP() << "no built launcher given (BRAND_TEST_LAUNCHER)";
    input_ = read_launcher();
    if (input_.empty()) GTEST_SKIP() << "the launcher " << BRAND_TEST_LAUNCHER << " is not built";
  }
  // The unbranded image. The tests pass it to brand_executable and compare with it afterwards, so
  // a test that needs a changed input works on a copy.
  std::vector<std::uint8_t> input_;
};

// Brands once with the full request and checks the version, the icons, the options and the
// manifest in the re-read output. ASSERT is used where a later line indexes or dereferences the
// result, EXPECT elsewhere, so one run reports as many differences as it can.
TEST_P(Branding, CarriesWhatWasAskedFor) {
  const brand_request request = full_request();
  const std::vector<std::uint8_t> output = brand_executable(input_, request);
  const std::vector<pe_resource> resources = resources_of(output);

  const version_info version = version_of(resources);
  EXPECT_EQ(version.fixed.file_version, (binary_version{2, 5, 1, 0}));
  EXPECT_EQ(version.fixed.product_version, (binary_version{2, 5, 0, 0}));
  // Eight strings from a request that names six of them: InternalName is output_file_name without
  // its extension and OriginalFilename is the whole name. The list is in the order the table must
  // have.
  const std::vector<std::pair<std::string, std::string>> strings = {
      {"CompanyName", "Example Ltd"},      {"FileDescription", "My App, the application"},
      {"FileVersion", "2.5.1"},            {"InternalName", "MyApp"},
      {"LegalCopyright", "Copyright (C) 2026 Example Ltd"},
      {"OriginalFilename", "MyApp.exe"},   {"ProductName", "My App"},
      {"ProductVersion", "2.5"}};
  ASSERT_EQ(version.string_tables.size(), 1u);
  EXPECT_EQ(strings_of(version.string_tables[0]), strings);
  // The low word is the language, 0x0409, and the high word the code page, 0x04B0. Together they
  // must match the name of the string table, 040904B0, or readers that go by the translation do
  // not find the strings.
  EXPECT_EQ(version.translations, std::vector<std::uint32_t>{0x04B00409u});

  // The group lists exactly the .ico's images, each stored byte for byte.
  const pe_resource* group = find(resources, rt_group_icon, resource_name::number(1));
  ASSERT_NE(group, nullptr);
  const std::vector<icon_group_entry> entries = read_icon_group(group->data);
  // Stops here on a mismatch, because the loop below uses one index for both the group's entries
  // and the request's images.
  ASSERT_EQ(entries.size(), request.icon->size());
  std::size_t icons = 0;
  // Adds 1 for each resource of the numbered type rt_icon. With three images asked for the total
  // must be 3; an old image left behind, though no group lists it, would raise it.
  for (const pe_resource& r : resources) icons += !r.type.is_string && r.type.id == rt_icon;
  EXPECT_EQ(icons, entries.size()) << "the old images are dropped";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // Follows the id in the group entry, as Windows does when it picks an image, so a group whose
    // ids are swapped or dangling fails here.
    const pe_resource* icon = find(resources, rt_icon, resource_name::number(entries[i].icon_id));
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->data, (*request.icon)[i].data);
    // Icons and their group have to share a language, since the group's ids name images without
    // saying which language is meant.
    EXPECT_EQ(icon->language, group->language);
    EXPECT_EQ(entries[i].fields.width, (*request.icon)[i].width);
    EXPECT_EQ(entries[i].bytes, (*request.icon)[i].data.size());
  }

  // Four options are written even when off. user-flags and single-instance do not appear, nor does
  // app-id: those lines are present only when they are on or set.
  EXPECT_EQ(options_of(resources), "launcher-options 1\nforward-arguments=on\nfailure-dialog=off\nexpand-appdir=on\n"
                                   "transactional-update=off\n");
  // The manifest, like every resource not named above, is unchanged.
  const pe_resource* manifest = find(resources, 24, resource_name::number(1));
  const std::vector<pe_resource> original = resources_of(input_);
  const pe_resource* old_manifest = find(original, 24, resource_name::number(1));
  ASSERT_NE(manifest, nullptr);
  ASSERT_NE(old_manifest, nullptr);
  EXPECT_EQ(manifest->data, old_manifest->data);
}

// Compares the sections pairwise by index, which is sound only because the count is asserted equal
// first. Both images are parsed again from bytes, so the raw pointers used for the comparison are
// the ones in the files.
TEST_P(Branding, KeepsEverySectionButTheResourcesAndSetsTheChecksum) {
  const std::vector<std::uint8_t> output = brand_executable(input_, full_request());
  const pe_image before = read_pe_image(input_);
  const pe_image after = read_pe_image(output);
  ASSERT_EQ(after.sections.size(), before.sections.size()) << "no section added";
  for (std::size_t i = 0; i < before.sections.size(); ++i) {
    const pe_section& old = before.sections[i];
    // Finds the resource section by address, not by name. Its address in the input equals the one
    // in the output because it is rebuilt where it was.
    if (old.virtual_address == after.resources.address) continue;  // rebuilt in place
    const pe_section& now = after.sections[i];
    EXPECT_EQ(now.name, old.name);
    // Only the relocations move, behind the rebuilt resources.
    if (old.name != ".reloc") EXPECT_EQ(now.raw_pointer, old.raw_pointer);
    // Must hold before the comparison below, which takes its length from the old section and would
    // otherwise read past the new one.
    ASSERT_EQ(now.raw_size, old.raw_size);
    EXPECT_TRUE(std::equal(input_.begin() + old.raw_pointer, input_.begin() + old.raw_pointer + old.raw_size,
                           output.begin() + now.raw_pointer))
        << old.name;
  }
  const std::size_t field = checksum_offset(after);
  // The stored value is compared with one computed over the same bytes; pe_checksum counts the
  // field itself as zero, so the stored value does not disturb the sum.
  EXPECT_EQ(get_u32(output, field), pe_checksum(output, field));
  EXPECT_NE(get_u32(output, field), 0u);
}

// Two properties: the same input and request give the same bytes, so nothing such as the time of
// the run gets in; and branding a branded file is a no-op, so paddings, icon ids and section
// layout must settle after the first pass.
TEST_P(Branding, GivesTheSameBytesWhenBrandingItsOutputAgain) {
  const brand_request request = full_request();
  const std::vector<std::uint8_t> once = brand_executable(input_, request);
  EXPECT_EQ(brand_executable(input_, request), once);
  EXPECT_EQ(brand_executable(once, request), once);
}

// Brands in a chain: the first request sets a few values, later ones start from its output. What a
// later request leaves out must come from that output, not from built-in defaults.
TEST_P(Branding, KeepsWhatIsNotGivenAndDerivesTheDefaults) {
  const std::vector<pe_resource> original = resources_of(input_);
  brand_request first;
  first.output_file_name = "First.exe";
  first.company = "Kept Ltd";
  first.options[failure_dialog] = true;
  const std::vector<std::uint8_t> once = brand_executable(input_, first);
  const version_info kept = version_of(resources_of(once));
  // No version was given, so the binary file version is that of the input. It is compared with the
  // input and not with a literal because the two inputs may differ.
  EXPECT_EQ(kept.fixed.file_version, version_of(original).fixed.file_version);
  EXPECT_EQ(text_of(kept, u"ProductName"), text_of(version_of(original), u"ProductName"));
  // InternalName follows the output name even though nothing else about the names was asked for:
  // "First.exe" gives "First".
  EXPECT_EQ(text_of(kept, u"InternalName"), "First");
  // The icon is not touched without --icon.
  EXPECT_EQ(find(resources_of(once), rt_group_icon, resource_name::number(1))->data,
            find(original, rt_group_icon, resource_name::number(1))->data);

  brand_request second;
  second.output_file_name = "second";
  second.version = "3.1";
  second.product_name = "Second";
  // An explicit false, unlike an unset option, writes off. failure_dialog is left unset here and
  // must stay on from the first branding, as the options text checked below shows.
  second.options[expand_appdir] = false;
  second.options[transactional_update] = true;
  const version_info derived = version_of(resources_of(brand_executable(once, second)));
  EXPECT_EQ(derived.fixed.product_version, (binary_version{3, 1, 0, 0}));
  EXPECT_EQ(text_of(derived, u"ProductVersion"), "3.1");
  // The description was not given, so it takes the new product name; the company, which has no
  // such source, stays "Kept Ltd" from the first pass.
  EXPECT_EQ(text_of(derived, u"FileDescription"), "Second");
  EXPECT_EQ(text_of(derived, u"CompanyName"), "Kept Ltd");
  EXPECT_EQ(text_of(derived, u"OriginalFilename"), "second");
  // A name without an extension is used whole, so OriginalFilename and InternalName are the same
  // here.
  EXPECT_EQ(text_of(derived, u"InternalName"), "second");
  EXPECT_EQ(options_of(resources_of(brand_executable(once, second))),
            "launcher-options 1\nforward-arguments=off\nfailure-dialog=on\nexpand-appdir=off\ntransactional-update=on\n");

  // A free-text product version alone: kept as typed, its leading numbers
  // the binary product version and, without --version, the file version.
  brand_request snapshot;
  snapshot.output_file_name = "second";
  snapshot.product_version = "3.2.1-SNAPSHOT";
  const version_info free_text = version_of(resources_of(brand_executable(once, snapshot)));
  EXPECT_EQ(free_text.fixed.product_version, (binary_version{3, 2, 1, 0}));
  EXPECT_EQ(free_text.fixed.file_version, (binary_version{3, 2, 1, 0}));
  EXPECT_EQ(text_of(free_text, u"ProductVersion"), "3.2.1-SNAPSHOT");
  // The FileVersion string gets just the numeric part, "3.2.1", while ProductVersion keeps the
  // suffix.
  EXPECT_EQ(text_of(free_text, u"FileVersion"), "3.2.1");
}

// Makes a signed file by hand: pads the image to 8 bytes, appends 64 bytes as a certificate table
// and enters it in the headers. The table's content is arbitrary, as its presence alone must cause
// the refusal.
TEST_P(Branding, RefusesASignedInputUnlessTheSignatureIsStripped) {
  std::vector<std::uint8_t> signed_file = input_;
  const pe_image image = read_pe_image(input_);
  while (signed_file.size() % 8 != 0) signed_file.push_back(0);
  // The certificate entry holds a file offset, unlike the other data directories, which hold an
  // address in the loaded image. That is why the file size serves as its position.
  const std::uint32_t at = static_cast<std::uint32_t>(signed_file.size());
  signed_file.insert(signed_file.end(), 64, 0x30);
  // In a 64-bit optional header the data directories start at byte 112, with 8 bytes each. The
  // certificate table has index 4, so its offset is at 112 + 32 and its size at 112 + 36.
  put_u32(signed_file, image.optional_offset + 112 + 32, at);
  put_u32(signed_file, image.optional_offset + 112 + 36, 64);
  brand_request request = full_request();
  try {
    brand_executable(signed_file, request);
    // Reached only if nothing was thrown; without it the test would pass when the signature is
    // ignored.
    ADD_FAILURE() << "a signed input was branded";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(),
                 "the executable is signed; brand it first and sign afterwards, or pass --strip-signature");
  }
  request.strip_signature = true;
  // Stripping must leave no trace: the result equals branding the unsigned input, so the table,
  // its directory entry and the padding in front of it are all gone.
  EXPECT_EQ(brand_executable(signed_file, request), brand_executable(input_, request));
}

TEST_P(Branding, PrintsVersionIconsAndOptions) {
  // Looks for whole lines, indentation and line end included, but not for their order. The BMP
  // size is the image's true size, not the 300 asked of make_ico: 40 bytes of header, 48 * 48 * 4
  // = 9216 of pixels and a mask of 48 rows of 8 bytes, 384, make 9640.
  const std::string text = describe_executable(brand_executable(input_, full_request()));
  for (const char* line : {"  binary file version: 2.5.1.0\n", "  ProductName: My App\n",
                           "  256x256, 32-bit, PNG, 700 bytes\n", "  48x48, 32-bit, BMP, 9640 bytes\n",
                           ": 3 images\n", "  forward-arguments=on\n", "  failure-dialog=off\n",
                           "  transactional-update=off\n",
                           "  language: 0x0409 (string table 040904B0)\n",
                           "  file flags: none\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\nin\n" << text;
}

// The parameter doubles as the test name, so it may hold only letters, digits and underscores. The
// prefix makes this suite "Inputs/Branding", which keeps it apart from the plain TEST(Branding,
// ...) cases below that do not use the fixture.
INSTANTIATE_TEST_SUITE_P(Inputs, Branding, ::testing::Values("hand_made", "built_launcher"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

TEST(Branding, StartsFromAllOffWithoutAnOptionsResource) {
  std::vector<pe_resource> resources = launcher_like_resources();
  // Relies on the options being the last entry of launcher_like_resources(); a resource added
  // behind them there would be removed here instead.
  resources.pop_back();  // the options resource
  brand_request request;
  request.output_file_name = "a.exe";
  request.options[failure_dialog] = true;
  const std::vector<pe_resource> branded = resources_of(brand_executable(make_test_pe(resources), request));
  EXPECT_EQ(options_of(branded), "launcher-options 1\nforward-arguments=off\nfailure-dialog=on\nexpand-appdir=off\n"
                                 "transactional-update=off\n");
  // With no old resource to take a language from, the new one gets language 0, the neutral one.
  EXPECT_EQ(find(branded, rt_rcdata, resource_name::string(u"LAUNCHER_OPTIONS"))->language,
            resource_name::number(0));
}

// The application id is set, kept by a branding that does not name it,
// and cleared by an empty one, which writes the text of a launcher built
// without an id.
TEST(Branding, SetsKeepsAndClearsTheAppId) {
  const std::vector<std::uint8_t> input = make_test_pe(launcher_like_resources());
  const std::string all_off =
      "launcher-options 1\nforward-arguments=off\nfailure-dialog=off\nexpand-appdir=off\ntransactional-update=off\n";
  brand_request set;
  set.output_file_name = "a.exe";
  set.app_id = "Example.Editor";
  const std::vector<std::uint8_t> with_id = brand_executable(input, set);
  EXPECT_EQ(options_of(resources_of(with_id)), all_off + "app-id=Example.Editor\n");
  // The leading line break and indentation make sure the id has a line of its own in the printed
  // options.
  EXPECT_NE(describe_executable(with_id).find("\n  app-id=Example.Editor\n"), std::string::npos);

  brand_request keep;
  keep.output_file_name = "a.exe";
  keep.options[failure_dialog] = true;
  EXPECT_EQ(options_of(resources_of(brand_executable(with_id, keep))),
            "launcher-options 1\nforward-arguments=off\nfailure-dialog=on\nexpand-appdir=off\n"
            "transactional-update=off\napp-id=Example.Editor\n");

  brand_request clear;
  clear.output_file_name = "a.exe";
  // Assigning "" makes the field present but empty. The result has no app-id line at all, not an
  // "app-id=" with nothing behind it.
  clear.app_id = "";
  EXPECT_EQ(options_of(resources_of(brand_executable(with_id, clear))), all_off);
}

// Single-instance is set only together with an application id, given or
// already in the input, and refused without one, with the reason.
TEST(Branding, SetsSingleInstanceOnlyWithAnAppId) {
  const std::vector<std::uint8_t> input = make_test_pe(launcher_like_resources());
  brand_request alone;
  alone.output_file_name = "a.exe";
  alone.options[single_instance] = true;
  try {
    brand_executable(input, alone);
    ADD_FAILURE() << "single-instance without an app-id was accepted";
  } catch (const std::runtime_error& error) {
    // Checks the start of the reason only, so the advice that follows it in the message can be
    // reworded.
    EXPECT_NE(std::string(error.what()).find("--single-instance is refused: the launcher has no app-id"),
              std::string::npos)
        << error.what();
  }
  // The same request with just the id added, so the id alone decides between refusal and success.
  brand_request with_id = alone;
  with_id.app_id = "Example.Editor";
  const std::vector<std::uint8_t> branded = brand_executable(input, with_id);
  const std::string expected =
      "launcher-options 1\nforward-arguments=off\nfailure-dialog=off\nexpand-appdir=off\ntransactional-update=off\n"
      "single-instance=on\napp-id=Example.Editor\n";
  // Fixes the order too: single-instance comes after the four options that are always written and
  // before app-id.
  EXPECT_EQ(options_of(resources_of(branded)), expected);
  EXPECT_NE(describe_executable(branded).find("\n  single-instance=on\n"), std::string::npos);
  // Clearing the id of a launcher with the option on is refused as well.
  brand_request clear;
  clear.output_file_name = "a.exe";
  clear.app_id = "";
  // The request does not mention single-instance, so the input's "on" is kept and then has no id.
  // The check has to look at the merged options, not at the request alone.
  EXPECT_THROW(brand_executable(branded, clear), std::runtime_error);
}

// user-flags needs an application id, the input's or one given with it.
TEST(Branding, RefusesUserFlagsWithoutAnAppId) {
  const std::vector<std::uint8_t> input = make_test_pe(launcher_like_resources());
  brand_request alone;
  alone.output_file_name = "a.exe";
  alone.options[user_flags] = true;
  try {
    brand_executable(input, alone);
    ADD_FAILURE() << "user-flags without an application id was branded";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "--user-flags: needs an application id (--app-id), which names the folders its "
                               "flags.txt files are found in");
  }
  // Adds nothing but the id to the refused request. The id and the option can arrive together; the
  // input need not have an id beforehand.
  brand_request with_id = alone;
  with_id.app_id = "Example.Editor";
  const std::vector<std::uint8_t> branded = brand_executable(input, with_id);
  // Searches for two neighbouring lines, which also checks that user-flags is written directly
  // before app-id.
  EXPECT_NE(options_of(resources_of(branded)).find("\nuser-flags=on\napp-id=Example.Editor\n"), std::string::npos);
  brand_request clear_id;
  clear_id.output_file_name = "a.exe";
  clear_id.app_id = "";
  EXPECT_THROW(brand_executable(branded, clear_id), std::runtime_error) << "the id goes, user-flags stays on";
}

}  // namespace

namespace {

// Only the images of the group being replaced go; an icon another group
// uses keeps its id and bytes, and the new images take ids around it.
TEST(Branding, ReplacesOnlyTheFirstGroupsImages) {
  std::vector<pe_resource> resources = launcher_like_resources();  // group 1 lists icons 1 and 2
  std::vector<icon_image> other(1);
  other[0].width = other[0].height = 24;
  // Three bytes that are no real image: an icon of another group is carried over as it is and not
  // checked like the images of a new .ico file.
  other[0].data = {9, 9, 9};
  resources.push_back(numbered_resource(rt_icon, 3, 0x409, other[0].data));
  // The ids are listed in parallel with the images, so the single image of group 2 is icon 3, the
  // resource added just above.
  resources.push_back(numbered_resource(rt_group_icon, 2, 0x409, build_icon_group(other, {3})));
  brand_request request;
  request.output_file_name = "a.exe";
  request.icon = read_ico_file(make_ico({{0, true, 50}, {32, false, 60}, {16, false, 70}}));
  const std::vector<pe_resource> branded = resources_of(brand_executable(make_test_pe(resources), request));

  std::vector<std::uint16_t> ids;
  for (const icon_group_entry& entry :
       read_icon_group(find(branded, rt_group_icon, resource_name::number(1))->data))
    ids.push_back(entry.icon_id);
  // Ids 1 and 2 are free once group 1's old images go, 3 belongs to group 2, so the third new
  // image gets 4.
  EXPECT_EQ(ids, (std::vector<std::uint16_t>{1, 2, 4}));
  EXPECT_EQ(find(branded, rt_icon, resource_name::number(3))->data, other[0].data);
  EXPECT_EQ(find(branded, rt_group_icon, resource_name::number(2))->data,
            build_icon_group(other, {3}));
  // Index 2 is the third image of the request, the one that had to skip id 3.
  EXPECT_EQ(find(branded, rt_icon, resource_name::number(4))->data, (*request.icon)[2].data);
}

}  // namespace

namespace {

// A version or options resource in several languages is branded in each,
// with the values of the first: whichever a reader picks, it sees the brand.
TEST(Branding, BrandsEveryLanguageOfTheVersionAndOptions) {
  std::vector<pe_resource> resources = launcher_like_resources();
  version_info german;
  // The table name joins language 0x0407 and code page 0x04B0. The table has just a product name,
  // so "Deutsch" in both outputs can only have come from here.
  german.string_tables.push_back(version_string_table{u"040704B0", {{u"ProductName", u"Deutsch"}}});
  resources.push_back(numbered_resource(rt_version, 1, 0x407, build_version_info(german)));
  // Copies the options entry, which is at index 5, to keep its type and name; only the language
  // and the data change. Adding or reordering entries in launcher_like_resources() would make this
  // copy something else.
  pe_resource options = resources[5];
  options.language = resource_name::number(0x409);
  // Not a valid options text, so the check below shows that this copy is rewritten as well.
  options.data = {'x'};
  resources.push_back(options);
  brand_request request;
  request.output_file_name = "a.exe";
  request.company = "Example";
  request.options[failure_dialog] = true;
  const std::vector<pe_resource> branded = resources_of(brand_executable(make_test_pe(resources), request));
  std::size_t versions = 0, texts = 0;
  // Walks the whole list instead of calling find, which would stop at the first language.
  for (const pe_resource& r : branded) {
    if (r.type == resource_name::number(rt_version)) {
      ++versions;
      const version_info info = read_version_info(r.data.data(), r.data.size());
      EXPECT_EQ(text_of(info, u"CompanyName"), "Example");
      // German (0x407) comes before U.S. English (0x409) in the format's order.
      EXPECT_EQ(text_of(info, u"ProductName"), "Deutsch") << "the first language's values";
    }
    if (r.type == resource_name::number(rt_rcdata)) {
      ++texts;
      EXPECT_EQ(std::string(r.data.begin(), r.data.end()),
                "launcher-options 1\nforward-arguments=off\nfailure-dialog=on\nexpand-appdir=off\n"
                "transactional-update=off\n");
    }
  }
  // The counts show that no language was dropped or merged; without them the loop would also pass
  // on an output with a single copy.
  EXPECT_EQ(versions, 2u);
  EXPECT_EQ(texts, 2u);
}

}  // namespace
