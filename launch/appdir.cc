/*
 * Puts the installation directory into the flags text: one function chooses the text that stands
 * for the directory, the other substitutes it in a single pass from left to right.
 */
#include "launch/appdir.h"

std::string appdir_value(const std::wstring& base_directory, const std::string& narrow_base_directory) {
  if (base_directory.empty() || narrow_base_directory.empty()) return ".";
  wchar_t last = base_directory.back();
  if (last == L'\\' || last == L'/') return narrow_base_directory + ".";
  return narrow_base_directory;
}

std::string expand_appdir(const std::string& flags_text, const std::string& value) {
  const std::string name(appdir_variable);
  std::size_t found = flags_text.find(name);
  if (found == std::string::npos) return flags_text;
  std::string expanded;
  std::size_t at = 0;
  // The search goes on in flags_text, not in expanded, so a value that itself holds the name is
  // not expanded again.
  for (; found != std::string::npos; found = flags_text.find(name, at)) {
    expanded.append(flags_text, at, found - at);
    expanded += value;
    at = found + name.size();
  }
  expanded.append(flags_text, at, std::string::npos);
  return expanded;
}
