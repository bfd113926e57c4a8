#pragma once

#include <cstddef>
#include <string>

// The first token of a process command line, as the process start-up splits
// it: scanning from the first character, a double quote switches quoting on
// or off and is dropped; the token ends at the end of the text or at the
// first space or tab met while quoting is off; a backslash means nothing
// special. A line that begins with a space or tab gives the empty token.
// Nothing after the first token is looked at.
//
// The launcher takes its own path from its module file name, never from
// this token, which is whatever the caller wrote (a bare name, "C:\Program"
// for an unquoted path with a space, or any other text). The token only
// says where the launcher's own arguments begin, and it shows how the
// runtime will read the first token of the launch command.
std::wstring scan_invocation_path(const std::wstring& command_line);

// Where that scan ends: the index of the space or tab that ends the first
// token, or the length of the text. What follows (the launcher's own
// arguments) starts after the blanks from there.
std::size_t invocation_path_end(const std::wstring& command_line);
