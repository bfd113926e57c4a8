#include "formats/launcher_options.h"

namespace {

constexpr std::string_view header = "launcher-options 1";

// The next line of `text` from `at`, without its LF and without a CR right
// before that LF; `at` moves past the LF.
std::string_view next_line(std::string_view text, std::size_t& at) {
  std::size_t end = text.find('\n', at);
  std::string_view line;
  if (end == std::string_view::npos) {
    line = text.substr(at);
    at = text.size();
    return line;
  }
  line = text.substr(at, end - at);
  at = end + 1;
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// The option a name stands for, or nullptr for a name this launcher does
// not know.
bool* option_named(launcher_options& options, std::string_view name) {
  for (const launcher_option_field& option : launcher_option_fields)
    if (option.name == name) return &(options.*option.field);
  return nullptr;
}

// A decimal number within [lowest, highest], or false.
bool parse_number(std::string_view value, std::uint32_t lowest, std::uint32_t highest, std::uint32_t* number) {
  if (value.empty() || value.size() > 9) return false;
  std::uint32_t parsed = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return false;
    parsed = parsed * 10 + static_cast<std::uint32_t>(c - '0');
  }
  if (parsed < lowest || parsed > highest) return false;
  *number = parsed;
  return true;
}

std::string decimal(std::uint32_t value) {
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + value % 10));
    value /= 10;
  } while (value != 0);
  return digits;
}

}  // namespace

bool is_valid_app_id(std::string_view id) {
  if (id.empty() || id.size() > app_id_max_length || id.front() == '.' || id.back() == '.') return false;
  for (char c : id) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                         c == '-' || c == '_';
    if (!allowed) return false;
  }
  return true;
}

launcher_options parse_launcher_options(std::string_view text) {
  launcher_options options;
  if (text.size() > launcher_options_max_size) return options;
  std::size_t at = 0;
  if (next_line(text, at) != header) return options;
  while (at < text.size()) {
    std::string_view line = next_line(text, at);
    if (line.empty()) continue;
    // A line without "=" is a name with an empty value: off, if known.
    std::size_t equals = line.find('=');
    std::string_view name = line.substr(0, equals);
    std::string_view value = equals == std::string_view::npos ? std::string_view() : line.substr(equals + 1);
    if (name == app_id_option_name) {
      options.app_id = is_valid_app_id(value) ? std::string(value) : std::string();
      continue;
    }
    bool* option = option_named(options, name);
    if (option != nullptr) *option = value == "on";
    for (const launcher_number_field& number : launcher_number_fields) {
      if (number.name != name) continue;
      const launcher_options defaults;
      options.*number.field = defaults.*number.field;
      parse_number(value, number.lowest, number.highest, &(options.*number.field));
    }
  }
  // The running instance is found by the id: without one there is none.
  if (options.app_id.empty()) options.single_instance = false;
  return options;
}

std::string canonical_launcher_options(const launcher_options& options) {
  std::string text(header);
  text += '\n';
  for (const launcher_option_field& option : launcher_option_fields) {
    if (!option.listed_when_off && !(options.*option.field)) continue;
    text += option.name;
    text += options.*option.field ? "=on\n" : "=off\n";
  }
  if (!options.app_id.empty()) {
    text += app_id_option_name;
    text += '=';
    text += options.app_id;
    text += '\n';
  }
  const launcher_options defaults;
  for (const launcher_number_field& number : launcher_number_fields) {
    if (options.*number.field == defaults.*number.field) continue;
    text += number.name;
    text += '=' + decimal(options.*number.field) + '\n';
  }
  return text;
}
