// Properties of the invocation path scan over arbitrary command lines.

#include <string>

#include "fuzz_support.h"
#include "launch/command_line.h"
#include "launch/launch_command.h"

namespace {

std::string without_quotes(const std::string& text) {
  std::string kept;
  for (char c : text)
    if (c != '"') kept += c;
  return kept;
}

// Where the first argument ends, stated by quote parity rather than by a
// toggling scan: the first space or tab with an even number of quotes before
// it, or the end of the line.
std::size_t first_argument_end(const std::string& line) {
  std::size_t quotes = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '"') ++quotes;
    if ((line[i] == ' ' || line[i] == '\t') && quotes % 2 == 0) return i;
  }
  return line.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string line(reinterpret_cast<const char*>(data), size);
  const std::string path = scan_invocation_path(line);

  // Quotes only switch quoting; none reaches the path.
  FUZZ_CHECK(path.find('"') == std::string::npos);

  // The scan consumes a prefix and keeps its bytes in order, quotes removed.
  // That prefix stops before the first space or tab outside quotes, so no
  // such blank is in the path, and nothing after it is looked at.
  const std::size_t end = first_argument_end(line);
  FUZZ_CHECK(path == without_quotes(line.substr(0, end)));
  if (end < line.size()) FUZZ_CHECK(scan_invocation_path(line.substr(0, end) + " tail\"x y") == path);

  // A path without quotes survives quoting and scanning again: this is how
  // the runtime path stands first in the launch command.
  FUZZ_CHECK(scan_invocation_path(quote_path(path) + " rest") == path);

  // The module name stands in only for an empty command line, and unsplit.
  const std::string module = "C:\\Program Files\\App\\launcher.exe";
  FUZZ_CHECK(choose_invocation_path(line, module) == (line.empty() ? module : path));
  return 0;
}
