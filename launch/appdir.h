#pragma once

#include <string>

// The name flags.txt may use for the installation's own directory.
constexpr const char appdir_variable[] = "$APPDIR";

// The text that stands for $APPDIR: the base directory in the narrow form of
// the launch command (`narrow_base_directory`, the ANSI form or the short
// form of `base_directory`), made safe for the two places a path can stand
// in flags.txt, bare and inside double quotes:
//   - empty (no base directory; relative layout paths resolve against the
//     current directory): ".", so that "$APPDIR\x" stays relative instead of
//     naming a drive root;
//   - ending in a backslash or slash (a drive root "D:\" or a share root):
//     followed by ".", so that "\"$APPDIR\"" never ends in \" (an escaped
//     quote to the runtime) and "$APPDIR\x" gets no doubled separator.
// Whether it ends in a separator is read from the last character of the
// wide base directory, never from the last byte of the narrow form: in a
// double-byte code page the second byte of a character may be 0x5C (in code
// page 932, U+8868 is 0x95 0x5C), which is no separator.
std::string appdir_value(const std::wstring& base_directory, const std::string& narrow_base_directory);

// The flags text with every "$APPDIR" (exactly so, case and all) replaced by
// `value` (appdir_value); nothing else in it changes.
std::string expand_appdir(const std::string& flags_text, const std::string& value);
