#pragma once

#include <string>
#include <vector>

// The runtime options: the bytes of the flags file as text-mode reading
// delivers them (see decode_text_mode), with no code page conversion. Empty
// when the file is missing or cannot be opened (a directory, no access, held
// exclusively). Throws launch_error only when the status query fails with
// something other than a not-found error.
std::string read_flags_text(const std::wstring& flags_path);

// The flags files that the user-flags option adds after flags.txt, in this
// order: the administrator's, <ProgramData>\<app_id>\flags.txt, then the
// user's, <LocalAppData>\<app_id>\flags.txt. The folders are the values of
// the environment variables ProgramData and LOCALAPPDATA, which Windows
// sets from those known folders at logon; one that is unset (or empty)
// gives no file. Nothing here or elsewhere in the launcher writes them.
std::vector<std::wstring> user_flags_paths(const std::string& app_id);

// One flags text after another with one blank between them, or the one
// that is not empty alone: a file that adds nothing leaves no blank.
std::string join_flags_texts(const std::string& first, const std::string& second);
