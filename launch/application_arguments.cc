/*
 * Finds the launcher's own arguments in its command line and rewrites those that the ANSI code
 * page cannot hold. The scan cuts off the launcher's path and leaves the rest as raw text;
 * ansi_safe_arguments then splits that text into spans, replaces spans where needed and copies the
 * blanks between them. Splitting and quoting must follow the same backslash and quote rules, or a
 * replaced argument would reach the application changed.
 */
#include "launch/application_arguments.h"

#include "launch/command_line.h"

namespace {

bool is_blank(wchar_t c) { return c == L' ' || c == L'\t'; }

bool is_high_surrogate(wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool is_low_surrogate(wchar_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// The length of the character at `at`: 2 for a surrogate pair, else 1.
std::size_t character_length(const std::wstring& text, std::size_t at) {
  if (is_high_surrogate(text[at]) && at + 1 < text.size() && is_low_surrogate(text[at + 1])) return 2;
  return 1;
}

bool all_exact(const std::wstring& text, const argument_forms& forms) {
  for (std::size_t at = 0; at < text.size();) {
    std::size_t length = character_length(text, at);
    if (!forms.exact(text.substr(at, length))) return false;
    at += length;
  }
  return true;
}

// A surrogate pair is tested as one character, so it becomes one mark, not two.
std::wstring marked(const std::wstring& text, const argument_forms& forms) {
  std::wstring result;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t length = character_length(text, at);
    std::wstring character = text.substr(at, length);
    if (forms.exact(character))
      result += character;
    else
      result += unrepresentable_mark;
    at += length;
  }
  return result;
}

}  // namespace

std::wstring scan_application_arguments(const std::wstring& command_line) {
  // Where the start-up scan ends the first token, so that both agree on
  // where the first argument ends.
  std::size_t at = invocation_path_end(command_line);
  while (at < command_line.size() && is_blank(command_line[at])) ++at;
  return command_line.substr(at);
}

std::wstring scan_application_arguments(const std::wstring& command_line, const std::wstring& module_path,
                                        same_path_text same) {
  const std::size_t length = module_path.size();
  // The size test comes before command_line[length] is read, since a line that is exactly the
  // module path has no character there.
  const bool begins_with_module = length > 0 && command_line.size() >= length &&
                                  (command_line.size() == length || is_blank(command_line[length])) &&
                                  same(command_line.substr(0, length), module_path);
  if (!begins_with_module) return scan_application_arguments(command_line);
  std::size_t at = length;
  while (at < command_line.size() && is_blank(command_line[at])) ++at;
  return command_line.substr(at);
}

std::vector<argument_span> split_arguments(const std::wstring& arguments) {
  std::vector<argument_span> spans;
  const std::size_t size = arguments.size();
  std::size_t at = 0;
  for (;;) {
    while (at < size && is_blank(arguments[at])) ++at;
    if (at == size) return spans;
    argument_span span;
    span.begin = at;
    bool quoting = false;
    // A blank ends the argument only outside quotes; an unclosed quote runs to the end of the
    // text.
    while (at < size && (quoting || !is_blank(arguments[at]))) {
      std::size_t backslashes = 0;
      while (at < size && arguments[at] == L'\\') ++backslashes, ++at;
      // Three backslashes and a quote give one backslash and a literal quote; two and a quote give
      // one backslash and switch quoting.
      if (at < size && arguments[at] == L'"') {
        span.value.append(backslashes / 2, L'\\');
        if (backslashes % 2 == 1) {
          span.value += L'"';  // escaped
        } else if (quoting && at + 1 < size && arguments[at + 1] == L'"') {
          span.value += L'"';  // "" inside quotes; quoting goes on
          // Steps over the first quote of the pair; the shared step below takes the second.
          ++at;
        } else {
          quoting = !quoting;
        }
        ++at;
      } else {
        span.value.append(backslashes, L'\\');
        // The backslash run may have stopped at a blank or at the end, so both are tested again
        // before a character is taken.
        if (at < size && (quoting || !is_blank(arguments[at]))) span.value += arguments[at++];
      }
    }
    span.end = at;
    // An argument written as "" still gets a span, with an empty value.
    spans.push_back(std::move(span));
  }
}

std::wstring quote_argument(const std::wstring& value) {
  if (!value.empty() && value.find_first_of(L" \t\"") == std::wstring::npos) return value;
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : value) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote escape it; double them so they stay.
    quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  // Before the closing quote too.
  quoted.append(backslashes * 2, L'\\');
  quoted += L'"';
  return quoted;
}

std::wstring ansi_safe_arguments(const std::wstring& arguments, const argument_forms& forms) {
  std::wstring result;
  std::size_t at = 0;
  for (const argument_span& span : split_arguments(arguments)) {
    // Copies the blanks between the previous argument and this one; at marks how far the original
    // text has been copied.
    result.append(arguments, at, span.begin - at);
    const std::wstring text = arguments.substr(span.begin, span.end - span.begin);
    std::wstring short_path;
    // The raw text is tested with its quotes, but the file system is asked about the unquoted
    // value. A short form that is itself not exact falls through to the marks.
    if (all_exact(text, forms))
      result += text;
    else if (forms.short_form(span.value, short_path) == 0 && !short_path.empty() && all_exact(short_path, forms))
      result += quote_argument(short_path);
    else
      result += marked(text, forms);
    at = span.end;
  }
  result.append(arguments, at, std::wstring::npos);
  return result;
}
