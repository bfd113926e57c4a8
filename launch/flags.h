#pragma once

#include <string>

// The runtime options: the bytes of the flags file as text-mode reading
// delivers them (see decode_text_mode), with no code page conversion. Empty
// when the file is missing or cannot be opened (a directory, no access, held
// exclusively). Throws launch_error only when the status query fails with
// something other than a not-found error.
std::string read_flags_text(const std::wstring& flags_path);
