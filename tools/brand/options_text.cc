/*
 * Converts the launcher's three switches to and from their resource text, so that what the writer
 * produces the parser reads back to the same values.
 */
#include "options_text.h"

namespace brand {

LauncherOptions parse_options_text(const std::string& text) {
  LauncherOptions options;
  if (text.size() > kMaxOptionsText) return options;
  bool header = true;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    // A CR is dropped only before an LF. A last line "expand-appdir=on\r" without LF keeps it,
    // differs from "on" and turns the option off.
    if (!line.empty() && line.back() == '\r' && end < text.size()) line.pop_back();
    if (header) {
      if (line != "launcher-options 1") return LauncherOptions{};
      header = false;
      continue;
    }
    const std::size_t equals = line.find('=');
    if (line.empty() || equals == std::string::npos) continue;
    const std::string name = line.substr(0, equals);
    // The match is exact, without trimming: "ON" or "on " means off. When a name is repeated, its
    // last line wins.
    const bool on = line.substr(equals + 1) == "on";
    if (name == "forward-arguments") options.forward_arguments = on;
    else if (name == "failure-dialog") options.failure_dialog = on;
    else if (name == "expand-appdir") options.expand_appdir = on;
  }
  return options;
}

std::string options_text(const LauncherOptions& options) {
  const auto value = [](bool on) { return on ? "on\n" : "off\n"; };
  return std::string("launcher-options 1\n") + "forward-arguments=" + value(options.forward_arguments) +
         "failure-dialog=" + value(options.failure_dialog) + "expand-appdir=" + value(options.expand_appdir);
}

}  // namespace brand
