#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The launcher's own arguments, for forwarding to the application:
// everything after the first token of the process command line (the path
// the caller wrote for the launcher), where the start-up scan ends it (the
// first space or tab outside double quotes), with the spaces and tabs that
// follow it skipped. Nothing is unquoted or split: the text goes on as the
// caller wrote it. Empty when nothing follows the first token.
std::wstring scan_application_arguments(const std::wstring& command_line);

// Whether two texts of the same length name the same path, as the file
// system compares names (case ignored).
using same_path_text = bool (*)(const std::wstring& one, const std::wstring& other);

// The same, except when the command line begins with the executable's own
// path `module_path`, unquoted and whole (the end or a blank right after
// it, the letters compared by `same`): then the arguments begin after that
// path and the blanks that follow. A file association registered without
// quotes, C:\Program Files\App\App.exe "%1", starts the launcher so, and
// the start-up scan alone would forward "Files\App\App.exe" with the
// document.
std::wstring scan_application_arguments(const std::wstring& command_line, const std::wstring& module_path,
                                        same_path_text same);

// One argument of that text as the C runtime splits a command line into
// argv: where its text stands ([begin, end), quotes and all) and the value
// it gives the program.
struct argument_span {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::wstring value;
};

// Splits the arguments text by the C runtime's rules for argv[1] onwards,
// the rules the runtime's own launcher follows too: spaces and tabs outside
// quotes separate arguments; 2n backslashes and a quote give n backslashes
// and switch quoting; 2n+1 backslashes and a quote give n backslashes and a
// literal quote; other backslashes are literal; inside quotes, "" gives a
// literal quote and quoting goes on. Blanks before, between and after the
// arguments belong to no span.
std::vector<argument_span> split_arguments(const std::wstring& arguments);

// The text that those rules split back into exactly `value`: the value as
// it is when it is not empty and holds no space, tab or quote; otherwise in
// quotes, each quote escaped and the backslashes before a quote or before
// the closing quote doubled.
std::wstring quote_argument(const std::wstring& value);

// What the ANSI-safe form of the arguments asks of the system, as functions
// so that tests can stand in for the code page and the file system.
struct argument_forms {
  // Whether one character (one UTF-16 unit, or a surrogate pair) has an
  // exact form in the ANSI code page.
  bool (*exact)(const std::wstring& character);
  // 0 and the short (8.3) form of an existing file or directory, or the
  // system error code.
  std::uint32_t (*short_form)(const std::wstring& path, std::wstring& short_path);
};

// What stands for each character that has no form in the ANSI code page in
// an argument that names no file. No Windows file name can hold it, so the
// argument can never name or match another file; it is no wildcard (as "?"
// and "*" are, and "<", ">" and '"' to the file system), no quote, blank or
// backslash, so the argument splits exactly as written.
constexpr wchar_t unrepresentable_mark = L'|';

// The arguments text with every argument whose text has no exact ANSI form
// replaced, and nothing else changed (separators, and arguments that have
// one, stay as the caller wrote them):
//   - an argument whose value names an existing file or directory becomes
//     its short form, quoted as it needs, when that form is exact; a
//     relative name stays relative, for the application starts in the same
//     current directory;
//   - any other keeps its text with each character that has no exact form
//     replaced by unrepresentable_mark.
// Every character of the result has an exact ANSI form.
std::wstring ansi_safe_arguments(const std::wstring& arguments, const argument_forms& forms);

// The arguments to forward, in the ANSI code page: the arguments text of
// the wide command line, byte for byte in its exact ANSI form when it has
// one, otherwise its ansi_safe_arguments form with the system's code page
// and short names.
// `module_path` is the executable's own path (see the scan above).
std::string forwarded_arguments(const std::wstring& command_line, const std::wstring& module_path);

// The same arguments as values, split as the application's main gets them
// (split_arguments), in UTF-16: what a later start of a single instance
// hands over.
std::vector<std::wstring> forwarded_argument_values(const std::wstring& command_line, const std::wstring& module_path);
