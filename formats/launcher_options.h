#pragma once
// The options text: the launcher's opt-in behaviours, carried in its own
// executable as the text resource LAUNCHER_OPTIONS (RT_RCDATA, language
// neutral). The launcher reads it; the build and the branding tool write
// it; the branding tool also reads it back to show what the launcher will
// do. One reader and one writer, so that the three always agree.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Every one is off unless the text turns it on.
struct launcher_options {
  bool forward_arguments = false;     // the launcher's own arguments follow the archive path
  bool failure_dialog = false;        // a failure with nowhere to report it shows a message box
  bool expand_appdir = false;         // $APPDIR in flags.txt becomes the base directory
  bool transactional_update = false;  // staged updates are applied as one transaction
  bool user_flags = false;            // the administrator's and the user's flags.txt follow (needs app_id)
  // The application's own identity on the desktop (an AppUserModelID, see
  // is_valid_app_id); empty: none, the system derives one from the
  // runtime's path.
  std::string app_id;
  // A later start hands its arguments to the running instance, found by
  // app_id (single_instance/); without an id it stays off.
  bool single_instance = false;
  // With transactional updates: how long one run of an update on probation
  // must last to confirm it, and how many failed starts revert it
  // (update_transaction/probation.h).
  std::uint32_t probation_seconds = 60;
  std::uint32_t probation_starts = 2;

  bool operator==(const launcher_options& other) const {
    return forward_arguments == other.forward_arguments && failure_dialog == other.failure_dialog &&
           expand_appdir == other.expand_appdir && transactional_update == other.transactional_update &&
           user_flags == other.user_flags && app_id == other.app_id && single_instance == other.single_instance &&
           probation_seconds == other.probation_seconds && probation_starts == other.probation_starts;
  }
  bool operator!=(const launcher_options& other) const { return !(*this == other); }
};

// The largest options text a launcher reads; a longer one turns every
// option off.
constexpr std::size_t launcher_options_max_size = 4096;

// One option: its name in the text and its field.
struct launcher_option_field {
  std::string_view name;
  bool launcher_options::*field;
  // Whether the canonical text lists the option when it is off; an option
  // that later builds added is listed only when on, so that a launcher
  // without it carries the text of a build that knew no such option.
  bool listed_when_off = true;
};

// Every option this launcher knows, in the order the canonical text lists
// them.
constexpr launcher_option_field launcher_option_fields[] = {
    {"forward-arguments", &launcher_options::forward_arguments},
    {"failure-dialog", &launcher_options::failure_dialog},
    {"expand-appdir", &launcher_options::expand_appdir},
    {"transactional-update", &launcher_options::transactional_update},
    {"user-flags", &launcher_options::user_flags, false},
    {"single-instance", &launcher_options::single_instance, false},
};

// The name of the one text option, "app-id=<id>".
constexpr std::string_view app_id_option_name = "app-id";

// The longest application id the system takes (AppUserModelID).
constexpr std::size_t app_id_max_length = 128;

// The rule is_valid_app_id checks, for messages.
constexpr std::string_view app_id_rule =
    "an application id is 1 to 128 characters of ASCII letters, digits, '.', '-' and '_', "
    "with no space and no dot at its start or end (such as Example.Editor)";

// Whether `id` is an application id the system accepts as an
// AppUserModelID and that passes the ANSI code page unchanged: 1 to
// app_id_max_length ASCII letters, digits, '.', '-' and '_', neither
// beginning nor ending with a dot.
bool is_valid_app_id(std::string_view id);

// The number options, "<name>=<decimal>": each with its default and its
// range; the canonical text lists one only when it is not the default.
struct launcher_number_field {
  std::string_view name;
  std::uint32_t launcher_options::*field;
  std::uint32_t lowest;
  std::uint32_t highest;
};

constexpr launcher_number_field launcher_number_fields[] = {
    {"probation-seconds", &launcher_options::probation_seconds, 1, 86400},
    {"probation-starts", &launcher_options::probation_starts, 1, 10},
};

// Reads the options text: lines ended by LF (a CR right before an LF is
// dropped; the last line may lack its LF). The first line must be exactly
// "launcher-options 1", else every option is off: a format this launcher
// does not know is not guessed at. Then "<name>=<value>" lines: empty lines
// are skipped, unknown names ignored (options of a newer launcher), a
// known name with a value other than "on" or "off" turns that option off
// (so does a known name with no "=" at all), and of a name given twice the
// last counts. "app-id=<id>" sets the application id; a value that
// is_valid_app_id refuses leaves none, and single-instance is off without
// an id. A number option takes decimal digits within its range; any other
// value leaves its default. A text of more than
// launcher_options_max_size bytes turns every option off. Never fails.
launcher_options parse_launcher_options(std::string_view text);

// The canonical text of a set of options, as the build and the branding
// tool write it: the header, then every option of launcher_option_fields
// in that order, each "on" or "off" (single-instance only when on), then
// "app-id=<id>" only when there is an id, then each number option that is
// not its default (so a launcher without them carries the text of a build
// that knew none), every line ended by one LF.
std::string canonical_launcher_options(const launcher_options& options);
