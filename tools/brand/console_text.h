#pragma once
// Writing the tool's UTF-8 text to standard output or standard error.

#include <cstdio>
#include <string>

// Writes UTF-8 text to `stream` (stdout or stderr). On a Windows console
// it goes through WriteConsoleW as UTF-16, so that any character shows
// whatever the console's code page; everywhere else, and when redirected
// on Windows, the bytes stay UTF-8. False when the text could not be
// written whole.
bool write_text(std::FILE* stream, const std::string& text);
