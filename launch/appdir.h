#pragma once

#include <string>

// The name flags.txt may use for the installation's own directory.
constexpr const char appdir_variable[] = "$APPDIR";

// The text that stands for $APPDIR: the base directory in the narrow form
// of the launch command, made safe for the two places a path can stand in
// flags.txt, bare and inside double quotes:
//   - empty (the launcher was invoked by a bare name, and its layout paths
//     resolve against the current directory): ".", the current directory,
//     so that "$APPDIR\x" stays relative instead of naming a drive root;
//   - ending in a backslash or slash (a drive root "D:\" or a share root):
//     followed by ".", so that "\"$APPDIR\"" never ends in \" (an escaped
//     quote to the runtime) and "$APPDIR\x" gets no doubled separator.
std::string appdir_value(const std::string& base_directory);

// The flags text with every "$APPDIR" (exactly so, case and all) replaced by
// appdir_value(base_directory); nothing else in it changes.
std::string expand_appdir(const std::string& flags_text, const std::string& base_directory);
