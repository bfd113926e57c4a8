#pragma once

#include <cstddef>
#include <string>

// The invocation path: the first argument of the process command line, as
// the process start-up splits it. Scanning from the first character, a
// double quote switches quoting on or off and is dropped; the path ends at
// the end of the text or at the first space or tab met while quoting is off;
// a backslash means nothing special. A line that begins with a space or tab
// gives the empty path. Nothing after the first argument is looked at.
// The text is the wide command line, so every character of the path is
// exact whatever the ANSI code page can hold.
std::wstring scan_invocation_path(const std::wstring& command_line);

// Where that scan ends: the index of the space or tab that ends the
// invocation path, or the length of the text. What follows (the launcher's
// own arguments) starts after the blanks from there.
std::size_t invocation_path_end(const std::wstring& command_line);

// Chooses the invocation path: the scanned first argument of the command
// line, or, when the command line is empty, the module file name as it is.
// The module name is a path, not a command line, so it is not split at its
// spaces ("C:\Program Files\App\launcher.exe" stays whole).
std::wstring choose_invocation_path(const std::wstring& command_line, const std::wstring& module_file_name);
