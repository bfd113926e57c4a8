// The options text is read as the launcher reads it and written in the
// one canonical form.

#include "options_text.h"

#include <gtest/gtest.h>

namespace {

// The flags are the values expected after parsing the text, in the order in which the rows below
// list them.
struct Case {
  const char* text;
  bool forward_arguments, failure_dialog, expand_appdir;
};

TEST(OptionsText, ReadsAsTheLauncherDoes) {
  // The rows fix the reader's tolerance: CRLF, blank lines and a missing last line end are
  // accepted, unknown keys are skipped, a value other than on counts as off, and the last of two
  // equal keys wins. A first line that does not match exactly leaves everything off.
  const Case cases[] = {
      {"", false, false, false},
      {"launcher-options 1\nforward-arguments=on\nfailure-dialog=on\nexpand-appdir=on\n", true, true, true},
      {"launcher-options 1\r\nfailure-dialog=on\r\n", false, true, false},
      {"launcher-options 1\n\nexpand-appdir=on", false, false, true},
      {"launcher-options 2\nforward-arguments=on\n", false, false, false},
      {"garbage\nforward-arguments=on\n", false, false, false},
      {"launcher-options 1\nforward-arguments=yes\n", false, false, false},
      {"launcher-options 1\nforward-arguments=on\nforward-arguments=off\nfailure-dialog=off\nfailure-dialog=on\n",
       false, true, false},
      {"launcher-options 1\nnewer-option=on\nexpand-appdir=on\n", false, false, true},
  };
  for (const Case& c : cases) {
    const brand::LauncherOptions options = brand::parse_options_text(c.text);
    EXPECT_EQ(options.forward_arguments, c.forward_arguments) << c.text;
    EXPECT_EQ(options.failure_dialog, c.failure_dialog) << c.text;
    EXPECT_EQ(options.expand_appdir, c.expand_appdir) << c.text;
  }
  std::string long_text = "launcher-options 1\nforward-arguments=on\n";
  // Padded with blank lines, which are harmless by themselves, to 4097 bytes. Only the length, one
  // over 4 KiB, can turn the option off.
  long_text.resize(4097, '\n');
  EXPECT_FALSE(brand::parse_options_text(long_text).forward_arguments);
}

TEST(OptionsText, WritesTheCanonicalForm) {
  EXPECT_EQ(brand::options_text({}),
            "launcher-options 1\nforward-arguments=off\nfailure-dialog=off\nexpand-appdir=off\n");
  // The values are matched by position: forward arguments, failure dialog, expand appdir.
  EXPECT_EQ(brand::options_text({true, false, true}),
            "launcher-options 1\nforward-arguments=on\nfailure-dialog=off\nexpand-appdir=on\n");
}

}  // namespace
