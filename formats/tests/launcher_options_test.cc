// Reading the options resource's text: what turns an option on, and every
// way a text falls back to "off". The launcher and the branding tool read
// it with this one reader, so the tool shows what the launcher will do.
#include <gtest/gtest.h>

#include <string>

#include "formats/launcher_options.h"

namespace {

// Runs option texts through the reader, the canonical writer and the application id check, and
// compares the results with hand-written ones. A table of named texts drives one parameterised
// test, each row paired with one of the constant option sets below. The writer is checked first
// against literal texts, then by feeding its output back to the reader for combinations of
// options. The id rule and the probation numbers have tables of their own, walked in plain loops,
// because the parameterised test does not compare the two numbers.
struct options_case {
  const char* name;
  std::string text;
  launcher_options expected;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// options_case. Without it a failing row would be printed as the raw bytes of the struct instead
// of its name.
void PrintTo(const options_case& c, std::ostream* out) { *out << c.name; }

// These sets are filled by position, in the order launcher_options declares its fields: five
// switches, the id, then single_instance. Moving a field or inserting one among them changes what
// the sets mean, and between two bools the compiler does not notice. Fields left out keep their
// defaults, so the probation numbers are 60 and 2 throughout.
const launcher_options all_off{};
// On means the five leading switches; single_instance stays off, since there is no id for it to
// work with.
const launcher_options all_on{true, true, true, true, true, ""};
const launcher_options forward_only{true, false, false, false, false, ""};
// Expected mostly where a line without effect stands beside a good failure-dialog line: it shows
// that one bad line neither stops the reading nor spoils the other options.
const launcher_options dialog_only{false, true, false, false, false, ""};
const launcher_options transactional_only{false, false, false, true, false, ""};
const launcher_options id_only{false, false, false, false, false, "Example.Editor"};
const launcher_options single_instance_with_id{false, false, false, false, false, "Example.Editor", true};

class ParseLauncherOptions : public testing::TestWithParam<options_case> {};

// Compares field by field, so that a failure names the option that differs. A new switch needs its
// own line here, or the table passes whatever the reader does with it.
TEST_P(ParseLauncherOptions, GivesTheOptionsTheTextSets) {
  const options_case& c = GetParam();
  launcher_options parsed = parse_launcher_options(c.text);
  EXPECT_EQ(parsed.forward_arguments, c.expected.forward_arguments);
  EXPECT_EQ(parsed.failure_dialog, c.expected.failure_dialog);
  EXPECT_EQ(parsed.expand_appdir, c.expected.expand_appdir);
  EXPECT_EQ(parsed.transactional_update, c.expected.transactional_update);
  EXPECT_EQ(parsed.user_flags, c.expected.user_flags);
  EXPECT_EQ(parsed.app_id, c.expected.app_id);
  EXPECT_EQ(parsed.single_instance, c.expected.single_instance);
}

// 19 bytes with its LF; the size limit rows count on header.size(). Rows that test the header
// itself or CR LF endings spell their first line out instead.
const std::string header = "launcher-options 1\n";

// Row names become test names, so they must be unique and alphanumeric. The NUL row passes its
// length, 22 bytes (20 characters, NUL, LF), since a plain literal would end at the NUL. In
// SingleInstanceWithId the switch comes before the id, so the reader may judge the pair only after
// the last line. The size rows pad with empty lines: 19 + 21 + 4056 bytes make exactly 4096, which
// is still read, and one LF more turns everything off.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseLauncherOptions,
    testing::Values(
        options_case{"NoResource", "", all_off},
        options_case{"CanonicalAllOff",
                     header + "forward-arguments=off\nfailure-dialog=off\nexpand-appdir=off\ntransactional-update=off\n",
                     all_off},
        options_case{"CanonicalAllOn",
                     header + "forward-arguments=on\nfailure-dialog=on\nexpand-appdir=on\ntransactional-update=on\n"
                              "user-flags=on\n",
                     all_on},
        options_case{"ThreeOptionTextOfAnOlderBuild",
                     header + "forward-arguments=on\nfailure-dialog=off\nexpand-appdir=off\n", forward_only},
        options_case{"TransactionalUpdateAlone", header + "transactional-update=on\n", transactional_only},
        options_case{"HeaderOnly", header, all_off},
        options_case{"AnyOrder",
                     header + "user-flags=on\ntransactional-update=on\nexpand-appdir=on\nfailure-dialog=on\nforward-arguments=on\n",
                     all_on},
        options_case{"CrLfLines", "launcher-options 1\r\nforward-arguments=on\r\n", forward_only},
        options_case{"LastLineWithoutLf", header + "forward-arguments=on", forward_only},
        options_case{"EmptyLinesSkipped", header + "\n\r\n\nforward-arguments=on\n\n", forward_only},
        options_case{"UnknownNameIgnored", header + "show-splash=on\nforward-arguments=on\n", forward_only},
        options_case{"LineWithoutEqualsIgnored", header + "garbage\nfailure-dialog=on\n", dialog_only},
        options_case{"KnownNameWithoutValueIsOff", header + "forward-arguments=on\nforward-arguments\n", all_off},
        options_case{"UnknownValueIsOff", header + "forward-arguments=yes\nfailure-dialog=on\n", dialog_only},
        options_case{"ValueIsCaseSensitive", header + "forward-arguments=ON\n", all_off},
        options_case{"NoSpacesAroundEquals", header + "forward-arguments = on\nfailure-dialog= on\n", all_off},
        options_case{"LoneCrStaysInTheValue", header + "forward-arguments=on\r", all_off},
        options_case{"NulInValueIsOff", header + std::string("forward-arguments=on\0\n", 22) + "failure-dialog=on\n",
                     dialog_only},
        options_case{"LastOneCounts", header + "forward-arguments=on\nforward-arguments=off\nfailure-dialog=off\n"
                                                "failure-dialog=on\n",
                     dialog_only},
        options_case{"AppId", header + "app-id=Example.Editor\n", id_only},
        options_case{"AppIdLastOneCounts", header + "app-id=Other\napp-id=Example.Editor\n", id_only},
        options_case{"AppIdRefusedIsNone", header + "app-id=Example.Editor\napp-id=Example Editor\n", all_off},
        options_case{"AppIdWithoutValueIsNone", header + "app-id=Example.Editor\napp-id\n", all_off},
        options_case{"AppIdCrLf", "launcher-options 1\r\napp-id=Example.Editor\r\n", id_only},
        options_case{"AppIdLoneCrRefused", header + "app-id=Example.Editor\r", all_off},
        options_case{"SingleInstanceWithId", header + "single-instance=on\napp-id=Example.Editor\n",
                     single_instance_with_id},
        options_case{"SingleInstanceWithoutIdIsOff", header + "single-instance=on\n", all_off},
        options_case{"SingleInstanceWithRefusedIdIsOff", header + "single-instance=on\napp-id=Example Editor\n",
                     all_off},
        options_case{"OtherVersionAllOff", "launcher-options 2\nforward-arguments=on\n", all_off},
        options_case{"HeaderWithTrailingSpace", "launcher-options 1 \nforward-arguments=on\n", all_off},
        options_case{"HeaderNotFirst", "\nlauncher-options 1\nforward-arguments=on\n", all_off},
        options_case{"NoHeader", "forward-arguments=on\n", all_off},
        options_case{"ByteOrderMarkBeforeHeader", "\xEF\xBB\xBFlauncher-options 1\nforward-arguments=on\n", all_off},
        options_case{"AtTheSizeLimit",
                     header + "forward-arguments=on\n" +
                         std::string(launcher_options_max_size - header.size() - 21, '\n'),
                     forward_only},
        options_case{"OverTheSizeLimit",
                     header + "forward-arguments=on\n" +
                         std::string(launcher_options_max_size - header.size() - 20, '\n'),
                     all_off}),
    [](const testing::TestParamInfo<options_case>& info) { return std::string(info.param.name); });

// The canonical text is byte for byte what the build and the branding tool
// write, and every set of options reads back as itself.
TEST(CanonicalLauncherOptions, IsTheSharedFormatAndReadsBack) {
  // user-flags, single-instance, the id and the probation numbers are absent here because they are
  // written only when set; the other four switches are listed even when off.
  EXPECT_EQ(canonical_launcher_options(all_off),
            "launcher-options 1\nforward-arguments=off\nfailure-dialog=off\nexpand-appdir=off\n"
            "transactional-update=off\n");
  EXPECT_EQ(canonical_launcher_options(launcher_options{true, false, true, false, false, ""}),
            "launcher-options 1\nforward-arguments=on\nfailure-dialog=off\nexpand-appdir=on\n"
            "transactional-update=off\n");
  EXPECT_EQ(canonical_launcher_options(transactional_only),
            "launcher-options 1\nforward-arguments=off\nfailure-dialog=off\nexpand-appdir=off\n"
            "transactional-update=on\n");
  // An id adds its line last; without one the text is a build's that knew
  // no id.
  EXPECT_EQ(canonical_launcher_options(id_only),
            "launcher-options 1\nforward-arguments=off\nfailure-dialog=off\nexpand-appdir=off\n"
            "transactional-update=off\napp-id=Example.Editor\n");
  // Single-instance, too, is listed only when on, before the id it needs.
  EXPECT_EQ(canonical_launcher_options(single_instance_with_id),
            "launcher-options 1\nforward-arguments=off\nfailure-dialog=off\nexpand-appdir=off\n"
            "transactional-update=off\nsingle-instance=on\napp-id=Example.Editor\n");
  // Seven bits, one for each field up to single_instance: 1 to 16 are the leading switches, 32 the
  // id, 64 single-instance. For example, 37 = 32 + 4 + 1 sets the id, expand_appdir and
  // forward_arguments. The skip below drops 32 of the 128 sets.
  for (int bits = 0; bits < 128; ++bits) {
    // Single-instance without an id reads back as off (above).
    if ((bits & 96) == 64) continue;
    // Positional again, so the bits follow the declaration order. The sample id mixes letters, a
    // digit and all three permitted punctuation marks.
    launcher_options options{(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0, (bits & 8) != 0, (bits & 16) != 0,
                             (bits & 32) != 0 ? "A.b-c_9" : "", (bits & 64) != 0};
    // The whole struct is compared, so the probation numbers must also come back as their defaults
    // although the text does not mention them. On failure, the printed bits tell which set broke.
    EXPECT_TRUE(parse_launcher_options(canonical_launcher_options(options)) == options) << bits;
  }
}

// The application id's rule: what the system takes as an AppUserModelID and
// the ANSI code page passes unchanged.
TEST(AppId, TakesOnlyWhatTheSystemAccepts) {
  // The ids are std::string, not char pointers, so that the NUL in the last row reaches the check
  // with its full length of 8. Lengths 128 and 129 sit on either side of the limit. Dots are
  // refused only at the ends: "a..b" passes, while "." fails. The accented letter is two UTF-8
  // bytes, both outside ASCII.
  const struct {
    std::string id;
    bool valid;
  } cases[] = {
      {"Example.Editor", true},
      {"Example.Editor.Main.2", true},
      {"a", true},
      {"my-app_2", true},
      {"a..b", true},
      {"_leading-and-trailing-", true},
      {std::string(128, 'x'), true},
      {std::string(129, 'x'), false},
      {"", false},
      {".Example", false},
      {"Example.", false},
      {".", false},
      {"Example Editor", false},
      {"Example\tEditor", false},
      {"Example/Editor", false},
      {"Example\\Editor", false},
      {"Example:Editor", false},
      {"\"Example\"", false},
      {"Caf\xC3\xA9", false},
      {std::string("Ex\0ample", 8), false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_app_id(c.id), c.valid) << c.id;
}

}  // namespace

namespace {

// The expected numbers are those after the whole text is read, 60 and 2 where nothing valid was
// given.
struct number_case {
  const char* text;  // after the header
  std::uint32_t seconds;
  std::uint32_t starts;
};

// The probation numbers: decimal digits within their ranges, the last line
// counting; anything else keeps the default. The canonical text names them
// only when they differ from it, and reads back.
TEST(LauncherNumberOptions, TakeDigitsInRangeAndAreWrittenOnlyWhenSet) {
  // Each range is tried at a limit and just outside it: 86400 is taken, 86401 and 0 are not. A
  // plus sign or leading space, which strtoul would accept, is refused, as is a number too large
  // for 32 bits. The last two rows show that a bad value goes back to the default instead of
  // keeping an earlier good one: 5 then x gives 60, x then 5 gives 5.
  const number_case cases[] = {
      {"", 60, 2},
      {"probation-seconds=1\nprobation-starts=10\n", 1, 10},
      {"probation-seconds=86400\n", 86400, 2},
      {"probation-seconds=86401\nprobation-starts=11\n", 60, 2},
      {"probation-seconds=0\nprobation-starts=0\n", 60, 2},
      {"probation-seconds=+5\nprobation-starts= 3\n", 60, 2},
      {"probation-seconds=5s\nprobation-starts=\n", 60, 2},
      {"probation-seconds=99999999999\n", 60, 2},
      {"probation-seconds=5\nprobation-seconds=x\n", 60, 2},
      {"probation-seconds=x\nprobation-seconds=5\n", 5, 2},
  };
  for (const number_case& c : cases) {
    const launcher_options parsed = parse_launcher_options(std::string("launcher-options 1\n") + c.text);
    EXPECT_EQ(parsed.probation_seconds, c.seconds) << c.text;
    EXPECT_EQ(parsed.probation_starts, c.starts) << c.text;
    // Also covers the refused rows: they parse to the defaults, are written without a probation
    // line, and must still read back equal.
    EXPECT_EQ(parse_launcher_options(canonical_launcher_options(parsed)), parsed) << c.text;
  }
  // Only one number is changed, to show that each is listed on its own account: probation-seconds,
  // still 60, stays out of the text.
  launcher_options set;
  set.probation_starts = 3;
  EXPECT_EQ(canonical_launcher_options(set),
            "launcher-options 1\nforward-arguments=off\nfailure-dialog=off\nexpand-appdir=off\n"
            "transactional-update=off\nprobation-starts=3\n");
  EXPECT_EQ(canonical_launcher_options(launcher_options{}).find("probation"), std::string::npos);
}

}  // namespace
