/*
 * Parses and prints version numbers of up to four 16-bit parts. read_numbers does the scanning for
 * both parsers and reports where it stopped: parse_version demands that this is the end of the
 * text, while leading_version cuts the text there.
 */
#include "version_number.h"

#include <cstdint>

#include "formats/format_error.h"

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads the dot-separated numbers at the start of `text` into `version`;
// returns where they end. Throws format_error for a number above 65535.
std::size_t read_numbers(const std::string& text, binary_version& version, const std::string& wrong) {
  std::size_t at = 0;
  for (std::size_t part = 0; part < 4; ++part) {
    if (part > 0) {
      // A dot continues the numbers only when a digit follows it.
      if (at + 1 >= text.size() || text[at] != '.' || !is_digit(text[at + 1])) break;
      ++at;
    }
    if (at >= text.size() || !is_digit(text[at])) break;
    std::uint32_t value = 0;
    std::size_t digits = 0;
    for (; at < text.size() && is_digit(text[at]); ++at) {
      value = value * 10 + static_cast<std::uint32_t>(text[at] - '0');
      // Five digits at most, leading zeros included, so "000001" is refused. Checking after each
      // digit also keeps value far from overflowing.
      if (++digits > 5 || value > 65535) throw format_error(wrong);
    }
    version[part] = static_cast<std::uint16_t>(value);
  }
  return at;
}

}  // namespace

binary_version parse_version(const std::string& text) {
  const std::string wrong = "\"" + text + "\" is not one to four numbers of 0 to 65535 separated by dots";
  // Parts the text does not give stay 0.
  binary_version version{};
  // "1.2.3.4.5" stops before the fourth dot and "1.2." before its last one, so both are refused.
  if (text.empty() || !is_digit(text[0]) || read_numbers(text, version, wrong) != text.size())
    throw format_error(wrong);
  return version;
}

std::string leading_version(const std::string& text) {
  const std::string wrong = "\"" + text + "\" does not start with a number of 0 to 65535";
  binary_version version{};
  if (text.empty() || !is_digit(text[0])) throw format_error(wrong);
  // Only the end position matters here; the parsed numbers are discarded.
  return text.substr(0, read_numbers(text, version, wrong));
}

std::string format_version(const binary_version& version) {
  return std::to_string(version[0]) + "." + std::to_string(version[1]) + "." + std::to_string(version[2]) + "." +
         std::to_string(version[3]);
}
