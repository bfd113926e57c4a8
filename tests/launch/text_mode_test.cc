#include <gtest/gtest.h>

#include <string>

#include "launch/text_mode.h"

namespace {

struct decode_case {
  std::string bytes;
  std::string text;
};

// Text-mode reading turns only CR LF into LF and stops at the first Ctrl-Z;
// every other byte, a lone CR, a byte-order mark and NUL included, stays.
TEST(DecodeTextMode, FoldsCrLfAndStopsAtCtrlZ) {
  using namespace std::string_literals;
  const decode_case cases[] = {
      {"-Xmx512m", "-Xmx512m"},
      {"-Xmx512m\r\n-Dfoo=1\r\n", "-Xmx512m\n-Dfoo=1\n"},
      {"a\nb", "a\nb"},
      {"a\rb", "a\rb"},
      {"a\r\r\nb", "a\r\nb"},
      {"a\r\n\r\n", "a\n\n"},
      {"a\r", "a\r"},
      {"\r", "\r"},
      {"ab\x1a" "cd\r\n", "ab"},
      {"\x1a", ""},
      {"\x1a\x1a", ""},
      {"a\r\x1a\n", "a\r"},
      {"\r\n\x1a\r\n", "\n"},
      {"\xEF\xBB\xBF-Xmx512m\r\n", "\xEF\xBB\xBF-Xmx512m\n"},
      {"a\0b\r\n\0"s, "a\0b\n\0"s},
      {"\xFF\x80\t ", "\xFF\x80\t "},
      {"", ""},
  };
  for (const decode_case& c : cases) {
    EXPECT_EQ(decode_text_mode(c.bytes), c.text) << testing::PrintToString(c.bytes);
  }
}

}  // namespace
