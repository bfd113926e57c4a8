// Properties of the options reader and of the other pure option helpers
// over arbitrary input.

#include <string>
#include <string_view>

#include "child/output_tail.h"
#include "fuzz_support.h"
#include "launch/appdir.h"
#include "launch/application_arguments.h"
#include "launch/command_line.h"
#include "formats/launcher_options.h"

namespace {

// The first line of the text, as the reader sees it (CR before LF dropped).
std::string_view first_line(std::string_view text) {
  std::size_t end = text.find('\n');
  if (end == std::string_view::npos) return text;
  std::string_view line = text.substr(0, end);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const launcher_options parsed = parse_launcher_options(text);
  const launcher_options off{};

  // The canonical text of any result reads back as the same result.
  FUZZ_CHECK(parse_launcher_options(canonical_launcher_options(parsed)) == parsed);
  // Unknown versions and oversized texts are all off.
  if (text.size() > launcher_options_max_size || first_line(text) != "launcher-options 1") FUZZ_CHECK(parsed == off);
  // An option of a newer launcher appended as a line changes nothing.
  if (!text.empty() && text.back() == '\n' && text.size() + 20 <= launcher_options_max_size)
    FUZZ_CHECK(parse_launcher_options(std::string(text) + "future-option=on\n") == parsed);
  // A later line wins: switching every option off at the end, and an
  // empty id, turn all off.
  std::string all_off = "\n";
  for (const launcher_option_field& option : launcher_option_fields) all_off += std::string(option.name) + "=off\n";
  all_off += "app-id=\n";
  if (text.size() + all_off.size() <= launcher_options_max_size && text.find('\n') != std::string_view::npos)
    FUZZ_CHECK(parse_launcher_options(std::string(text) + all_off) == off);

  // $APPDIR: the expansion with a base directory without the name leaves
  // none behind, and never ends the value in a separator.
  const std::string flags(text);
  std::string expanded = expand_appdir(flags, "C:\\A b");
  if (flags.find(appdir_variable) == std::string::npos) FUZZ_CHECK(expanded == flags);
  std::string value = appdir_value(std::wstring(flags.begin(), flags.end()), flags);
  FUZZ_CHECK(!value.empty() && value.back() != '\\' && value.back() != '/');

  // The forwarded arguments are a suffix of the line that does not start
  // with a blank.
  std::wstring line(flags.begin(), flags.end());
  std::wstring arguments = scan_application_arguments(line);
  FUZZ_CHECK(arguments.size() <= line.size());
  FUZZ_CHECK(line.compare(line.size() - arguments.size(), arguments.size(), arguments) == 0);
  FUZZ_CHECK(arguments.empty() || (arguments[0] != L' ' && arguments[0] != L'\t'));
  // ... and they start where the scan of the first token stops: cutting
  // them off leaves the same first token, and nothing but blanks separates
  // the two.
  const std::wstring head = line.substr(0, line.size() - arguments.size());
  FUZZ_CHECK(scan_invocation_path(head) == scan_invocation_path(line));
  if (!arguments.empty()) FUZZ_CHECK(!head.empty() && (head.back() == L' ' || head.back() == L'\t'));

  // The tail keeps at most its capacity and only bytes that were written.
  output_tail tail;
  keep_output_tail(tail, flags.data(), flags.size() / 2);
  keep_output_tail(tail, flags.data() + flags.size() / 2, flags.size() - flags.size() / 2);
  std::string kept = output_tail_text(tail);
  FUZZ_CHECK(kept.size() <= output_tail::capacity && kept.size() <= flags.size());
  return 0;
}
