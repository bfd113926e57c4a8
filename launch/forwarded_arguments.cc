#include "launch/application_arguments.h"

#include <windows.h>

#include "common/code_page.h"
#include "common/launch_error.h"
#include "launch/narrow_path.h"

namespace {

bool exact_in_ansi_code_page(const std::wstring& character) {
  std::string unused;
  return encode_ansi_exactly(character, unused) == 0;
}

// CompareStringOrdinal ignoring case is the file system's own comparison of
// names (its upper-case table), not a language's.
bool same_path(const std::wstring& one, const std::wstring& other) {
  return ::CompareStringOrdinal(one.c_str(), static_cast<int>(one.size()), other.c_str(),
                                static_cast<int>(other.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace

std::string forwarded_arguments(const std::wstring& command_line, const std::wstring& module_path) {
  const std::wstring arguments = scan_application_arguments(command_line, module_path, same_path);
  std::string narrow;
  // The common case, and every case the runtime could already read: the
  // caller's text, byte for byte.
  if (encode_ansi_exactly(arguments, narrow) == 0) return narrow;
  const std::wstring safe = ansi_safe_arguments(arguments, argument_forms{exact_in_ansi_code_page, short_path_name});
  std::uint32_t code = encode_ansi_exactly(safe, narrow);
  // Every character of the safe form has been checked one by one; the whole
  // still failing would be a code page that is not stateless.
  if (code != 0) throw launch_error("encode arguments", safe, std::wstring(), code);
  return narrow;
}

std::vector<std::wstring> forwarded_argument_values(const std::wstring& command_line, const std::wstring& module_path) {
  std::vector<std::wstring> values;
  for (argument_span& argument : split_arguments(scan_application_arguments(command_line, module_path, same_path)))
    values.push_back(std::move(argument.value));
  return values;
}
