#pragma once

#include <string>
#include <string_view>

// The launcher's opt-in behaviours, carried in its own executable as the
// text resource LAUNCHER_OPTIONS (RT_RCDATA, language neutral). Every one is
// off unless the resource turns it on.
struct launcher_options {
  bool forward_arguments = false;  // the launcher's own arguments follow the archive path
  bool failure_dialog = false;     // a failure with nowhere to report it shows a message box
  bool expand_appdir = false;      // $APPDIR in flags.txt becomes the base directory
  bool transactional_update = false;  // an update is applied whole or not at all

  bool operator==(const launcher_options& other) const {
    return forward_arguments == other.forward_arguments && failure_dialog == other.failure_dialog &&
           expand_appdir == other.expand_appdir && transactional_update == other.transactional_update;
  }
  bool operator!=(const launcher_options& other) const { return !(*this == other); }
};

// The largest options text a launcher reads; a longer one turns every
// option off.
constexpr std::size_t launcher_options_max_size = 4096;

// Reads the options text: lines ended by LF (a CR right before an LF is
// dropped; the last line may lack its LF). The first line must be exactly
// "launcher-options 1", else every option is off: a format this launcher
// does not know is not guessed at. Then "<name>=<value>" lines: empty lines
// are skipped, unknown names ignored (options of a newer launcher), a
// known name with a value other than "on" or "off" turns that option off,
// and of a name given twice the last counts. A text of more than
// launcher_options_max_size bytes turns every option off. Never fails.
launcher_options parse_launcher_options(std::string_view text);

// The canonical text of a set of options, as the build and the branding
// tool write it: the header, then forward-arguments, failure-dialog and
// expand-appdir, each "on" or "off", every line ended by one LF.
std::string canonical_launcher_options(const launcher_options& options);
