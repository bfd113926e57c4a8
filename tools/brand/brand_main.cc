// brand: gives a prebuilt launcher an application's icon, version
// information and options, without a compiler.

#include <cstdio>
#include <cstring>
#include <exception>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "brand_error.h"
#include "brand_io.h"
#include "branding.h"
#include "console_text.h"
#include "formats/format_error.h"
#include "formats/launcher_options.h"
#include "ico_file.h"

#ifndef BRAND_VERSION
// Stands in when the build defines no version. run joins it to "brand " by literal concatenation,
// so a definition from the build must be a quoted string literal too.
#define BRAND_VERSION "0.0.0"
#endif

namespace {

// 256 * 2^20 = 268435456 bytes. It bounds both the input to brand and the file of --print, each of
// which is held in memory whole.
constexpr std::size_t max_executable_bytes = 256u << 20;

const char usage_head[] =
    "usage: brand [options] [--] INPUT.exe OUTPUT.exe\n"
    "       brand --print FILE.exe\n"
    "\n"
    "Writes OUTPUT.exe: INPUT.exe (a 64-bit launcher) with the icons, version\n"
    "information and launcher options given; everything else stays as it was.\n"
    "OUTPUT is replaced in one step (written beside it, then renamed); it must\n"
    "not be INPUT. Every option not given keeps INPUT's value.\n"
    "\n";

const char usage_tail[] =
    "  --strip-signature         remove the input's signature (sign the output anew)\n"
    "  --print FILE.exe          show the version, icons and options a file carries\n"
    "  --tool-version            show this tool's version\n"
    "  --help                    show this text\n"
    "  --                        ends the options: what follows are file names\n"
    "\n"
    "OriginalFilename and InternalName come from OUTPUT's name. Texts are UTF-8,\n"
    "one line each. The input must not be signed (brand first, then sign) nor\n"
    "carry data after its last section.\n";

// An option that takes a value: where it goes and what --help says.
struct value_option {
  const char* name;
  // A row with null here needs its own branch in set_value, whose search of the table passes over
  // such rows.
  std::optional<std::string> brand_request::*field;  // null: handled by name
  // Two parts split at the first double space: the value's placeholder, then the text. help_text
  // relies on that double space being there; continuation lines carry their own 28 spaces of
  // indent.
  const char* help;
};

// The table drives three things: which arguments swallow the next one (takes_value), where plain
// texts are stored (set_value), and the order of the lines in --help.
const value_option value_options[] = {
    {"--icon", nullptr,
     "FILE.ico  the application's icon: every image of the file, PNG ones too\n"
     "                            (at most 64 images and 16 MiB); default: INPUT's"},
    {"--document-icon", nullptr,
     "FILE.ico  the icon for documents, the second icon group\n"
     "                            (\"MyApp.exe,1\"); default: INPUT's, or none"},
    {"--version", &brand_request::version, "1.2.3[.4]  file version: 1 to 4 numbers of 0-65535"},
    {"--product-version", &brand_request::product_version,
     "TEXT  product version as shown (\"3.2.1-beta\"); its leading\n"
     "                            numbers are the binary one; default: --version\n"
     "                            (and without --version, it gives the file version\n"
     "                            its leading numbers)"},
    {"--product-name", &brand_request::product_name, "TEXT  product name"},
    {"--description", &brand_request::description,
     "TEXT  file description, Task Manager's name for it\n"
     "                            (default: --product-name)"},
    {"--company", &brand_request::company, "TEXT  company name"},
    {"--copyright", &brand_request::copyright, "TEXT  copyright notice (LegalCopyright)"},
    {"--trademarks", &brand_request::trademarks, "TEXT  trademarks notice (LegalTrademarks)"},
    {"--comments", &brand_request::comments, "TEXT  comments"},
    {"--private-build", &brand_request::private_build,
     "TEXT  private build text, with its file flag (\"\": neither)"},
    {"--special-build", &brand_request::special_build,
     "TEXT  special build text, with its file flag (\"\": neither)"},
    {"--app-id", &brand_request::app_id,
     "ID  the application's id on the desktop, an AppUserModelID\n"
     "                            such as Example.Editor: 1 to 128 ASCII letters,\n"
     "                            digits, '.', '-', '_', no dot first or last\n"
     "                            (\"\": none; default: INPUT's)"},
    {"--language", nullptr,
     "LANGID  language of the version strings, a LANGID such as\n"
     "                            0x0407 or 1031 (default: INPUT's; U.S. English,\n"
     "                            0x0409, in a launcher as built)"},
    {"--probation-seconds", nullptr,
     "N  with transactional-update: one run of a new version this\n"
     "                            long (1 to 86400 s) confirms it (default: INPUT's;\n"
     "                            60 in a launcher as built)"},
    {"--probation-starts", nullptr,
     "N  with transactional-update: this many failed starts (1 to\n"
     "                            10) of a new version revert it (default: INPUT's;\n"
     "                            2 in a launcher as built)"},
};

// Builds the option list from the same tables the parser uses, so a new row shows up in --help
// without an edit here.
std::string help_text() {
  std::string text = usage_head;
  for (const value_option& option : value_options) {
    const std::string help = option.help;
    const std::size_t space = help.find("  ");
    std::string head = "  " + std::string(option.name) + " " + help.substr(0, space);
    // Descriptions start at column 28. "  --icon FILE.ico" is 17 characters and gets 11 spaces; a
    // head of 28 or more would touch its description, so that moves to a line of its own.
    if (head.size() < 28) head.resize(28, ' ');
    else head += "\n" + std::string(28, ' ');
    text += head + help.substr(space + 2) + "\n";
  }
  text += "  --prerelease, --no-prerelease\n"
          "                            set or clear the prerelease file flag (default: INPUT's)\n";
  for (const launcher_option_field& option : launcher_option_fields) {
    const std::string name(option.name);
    text += "  --" + name + ", --no-" + name + "\n";
  }
  text += "                            turn a launcher option on or off (default: INPUT's;\n"
          "                            off in a launcher as built)\n";
  return text + usage_tail;
}

// What the command line said, before any file is opened. An optional left unset in request means
// the option was not given, which is different from one given as empty or false.
struct command_arguments {
  brand_request request;
  std::string icon_path;
  std::string document_icon_path;
  std::string print_path;
  std::vector<std::string> files;
  bool help = false;
  bool tool_version = false;
};

// The launcher option a switch names ("forward-arguments"), or -1.
int switch_index(const std::string& name) {
  // The index found also serves for request.options, which has one slot per launcher_option_fields
  // row in the same order.
  for (std::size_t i = 0; i < std::size(launcher_option_fields); ++i)
    if (launcher_option_fields[i].name == name) return static_cast<int>(i);
  return -1;
}

// A LANGID: decimal, or hexadecimal after 0x.
std::uint16_t parse_language(const std::string& text) {
  // A bare "0x" is too short to count as hexadecimal; it is then read as decimal and refused at
  // the 'x'.
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const std::string digits = hex ? text.substr(2) : text;
  // Length is limited before the value is looked at: four hexadecimal digits reach 0xFFFF at most,
  // five decimal ones 99999, so an accepted length cannot overflow 32 bits.
  bool valid = !digits.empty() && digits.size() <= (hex ? 4u : 5u);
  std::uint32_t value = 0;
  for (char c : digits) {
    const int digit = c >= '0' && c <= '9' ? c - '0' : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (digit < 0) valid = false;
    // "0x0407" runs 0, 4, 64, 1031. For a text that is too long the unsigned value may wrap, which
    // does not matter because valid is already false.
    value = value * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit < 0 ? 0 : digit);
  }
  // The range still has to be tested: "70000" has a permitted length but does not fit 16 bits, and
  // "0" is refused as well.
  if (!valid || value == 0 || value > 0xFFFF)
    throw brand_error("--language: \"" + text + "\" is not a LANGID of 1 to 65535 (0x0409 is U.S. English)");
  return static_cast<std::uint16_t>(value);
}

// A probation number of the options text, within its range.
std::uint32_t parse_probation_number(const std::string& name, const std::string& text) {
  for (const launcher_number_field& number : launcher_number_fields) {
    if (name != "--" + std::string(number.name)) continue;
    // The number is put into a small options text, header line first, and parsed as the launcher's
    // options are, so the tool needs no second set of parsing rules.
    launcher_options parsed = parse_launcher_options("launcher-options 1\n" + std::string(number.name) + "=" + text);
    // Needed to tell a refused number from an accepted one. With a default of 60, a "0" that comes
    // back as 60 is an error, while "60" itself is taken.
    const launcher_options defaults;
    // The launcher's own reader decides; a default that comes back is taken
    // only when it was written as such.
    if (parsed.*number.field != defaults.*number.field || text == std::to_string(defaults.*number.field))
      return parsed.*number.field;
    throw brand_error(name + ": \"" + text + "\" is not a number from " + std::to_string(number.lowest) + " to " +
                      std::to_string(number.highest));
  }
  throw brand_error(name + ": unknown option");
}

// Stores one option's value; a repeated option overwrites the earlier one. Numbers are parsed here
// and throw at once, whereas texts are only stored and wait for check_brand_request.
bool set_value(command_arguments& arguments, const std::string& name, const std::string& value) {
  if (name == "--icon") arguments.icon_path = value;
  else if (name == "--document-icon") arguments.document_icon_path = value;
  else if (name == "--print") arguments.print_path = value;
  else if (name == "--language") arguments.request.language = parse_language(value);
  else if (name == "--probation-seconds") arguments.request.probation_seconds = parse_probation_number(name, value);
  else if (name == "--probation-starts") arguments.request.probation_starts = parse_probation_number(name, value);
  else {
    for (const value_option& option : value_options)
      if (name == option.name && option.field != nullptr) {
        // An empty value still sets the optional. That is how --app-id "" clears the input's id
        // instead of keeping it.
        arguments.request.*option.field = value;
        return true;
      }
    return false;
  }
  return true;
}

// Fixed names are tried first, then "--no-NAME", then "--NAME". For "--no-forward-arguments" the
// five characters of "--no-" are cut and the rest is looked up. A false result means the switch is
// unknown, and the caller reports it.
bool set_flag(command_arguments& arguments, const std::string& argument) {
  brand_request& request = arguments.request;
  if (argument == "--help" || argument == "-h") arguments.help = true;
  else if (argument == "--tool-version") arguments.tool_version = true;
  else if (argument == "--strip-signature") request.strip_signature = true;
  else if (argument == "--prerelease") request.prerelease = true;
  else if (argument == "--no-prerelease") request.prerelease = false;
  else if (argument.rfind("--no-", 0) == 0 && switch_index(argument.substr(5)) >= 0)
    request.options[static_cast<std::size_t>(switch_index(argument.substr(5)))] = false;
  else if (argument.rfind("--", 0) == 0 && switch_index(argument.substr(2)) >= 0)
    request.options[static_cast<std::size_t>(switch_index(argument.substr(2)))] = true;
  else return false;
  return true;
}

// --print is named apart because it has no row in value_options; its help line stands in
// usage_tail.
bool takes_value(const std::string& name) {
  if (name == "--print") return true;
  for (const value_option& option : value_options)
    if (name == option.name) return true;
  return false;
}

command_arguments parse_arguments(int argc, char** argv) {
  command_arguments arguments;
  bool options_ended = false;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    // A lone "-" counts as a file name, and after "--" so does everything else, which lets a file
    // name begin with a dash.
    if (options_ended || argument == "-" || argument.rfind("-", 0) != 0) {
      arguments.files.push_back(argument);
    } else if (argument == "--") {
      options_ended = true;
    } else if (takes_value(argument)) {
      // The next argument is taken as the value whatever it looks like, even "--" or another
      // option's name. Only the end of the command line counts as a missing value.
      if (i + 1 >= argc) throw brand_error(argument + ": a value is missing");
      set_value(arguments, argument, argv[++i]);
    } else if (!set_flag(arguments, argument)) {
      throw brand_error(argument + ": unknown option (see brand --help)");
    }
  }
  return arguments;
}

// Runs one step whose errors are about one file: "brand: FILE: message".
template <typename Step>
auto about(const std::string& path, Step step) -> decltype(step()) {
  // The return type follows the step, so this also wraps steps that return nothing, such as the
  // final write. Exceptions of other kinds, std::bad_alloc for one, pass through without the path.
  try {
    return step();
  } catch (const format_error& error) {
    throw brand_error(path + ": " + error.what());
  } catch (const std::runtime_error& error) {
    throw brand_error(path + ": " + error.what());
  }
}

// Reading and decoding share one step, so an error in either names the icon file.
std::vector<icon_image> read_icon(const std::string& path) {
  return about(path, [&] { return read_ico_file(read_file(path, max_icon_file_bytes)); });
}

int print(const std::string& path) {
  // The description is complete before anything is printed; a file that cannot be read or parsed
  // therefore leaves no partial output on stdout.
  const std::string text = about(path, [&] { return describe_executable(read_file(path, max_executable_bytes)); });
  return write_text(stdout, path + "\n" + text) ? 0 : 1;
}

// The arguments are parsed in full first, so an unknown option is an error even beside --help.
// After that --help goes before --tool-version, and both before --print and branding.
int run(int argc, char** argv) {
  command_arguments arguments = parse_arguments(argc, argv);
  if (arguments.help) return write_text(stdout, help_text()) ? 0 : 1;
  if (arguments.tool_version) return write_text(stdout, "brand " BRAND_VERSION "\n") ? 0 : 1;
  if (!arguments.print_path.empty()) {
    if (!arguments.files.empty()) throw brand_error("--print takes one file and nothing else");
    return print(arguments.print_path);
  }
  if (arguments.files.size() != 2) throw brand_error("give INPUT.exe and OUTPUT.exe (see brand --help)");
  const std::string& input = arguments.files[0];
  const std::string& output = arguments.files[1];
  brand_request& request = arguments.request;
  // Must be set before check_brand_request, which checks this name too, and before branding, where
  // it supplies OriginalFilename and InternalName.
  request.output_file_name = file_name_of(output);
  check_brand_request(request);
  // For an output that does not exist yet same_file is false, so a first run passes. The test
  // comes before any reading or writing of the two files.
  if (same_file(input, output))
    throw brand_error(output + ": OUTPUT is INPUT (the same file, by its name or through a link); brand never "
                               "changes its input: name another output");
  if (!arguments.icon_path.empty()) request.icon = read_icon(arguments.icon_path);
  if (!arguments.document_icon_path.empty()) request.document_icon = read_icon(arguments.document_icon_path);
  // The result is built in memory first. If reading or branding the input throws, the output has
  // not been touched.
  const std::vector<std::uint8_t> branded =
      about(input, [&] { return brand_executable(read_file(input, max_executable_bytes), request); });
  about(output, [&] { write_file_replacing(output, branded); });
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Errors from every step end here as one line on stderr and exit code 1.
  try {
    return run(argc, argv);
  } catch (const std::exception& error) {
    write_text(stderr, std::string("brand: ") + error.what() + "\n");
    return 1;
  }
}
