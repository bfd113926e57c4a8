#pragma once
// The launcher's options resource (RT_RCDATA "LAUNCHER_OPTIONS"): a short
// ASCII text, a header line and one name=on|off line per option.

#include <cstddef>
#include <string>

namespace brand {

struct LauncherOptions {
  bool forward_arguments = false;
  bool failure_dialog = false;
  bool expand_appdir = false;
};

constexpr std::size_t kMaxOptionsText = 4096;

// Reads the text as the launcher does: another header or a text above
// 4096 bytes gives all off; empty lines and unknown names are skipped; a
// value other than on/off turns that option off; the last line counts.
LauncherOptions parse_options_text(const std::string& text);

// The canonical form: the header, then the three options in their order,
// each line ended by one LF.
std::string options_text(const LauncherOptions& options);

}  // namespace brand
