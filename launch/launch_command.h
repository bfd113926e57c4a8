#pragma once

#include <string>

// A double quote, the text, a double quote. Nothing inside is escaped: a
// Windows path cannot hold a double quote.
std::string quote_path(const std::string& text);

// The launch command from its narrow pieces: the quoted runtime path, one
// space, the flags text unchanged, " -jar ", the quoted archive path.
std::string compose_launch_command(const std::string& runtime_path, const std::string& flags_text,
                                   const std::string& archive_path);

// The launch command with the application's arguments after it: one space
// and the arguments unchanged, or the command alone when there are none.
// They come after "-jar <archive>", so the runtime hands them all to the
// application's main method and never reads one as its own option.
std::string append_application_arguments(const std::string& launch_command, const std::string& arguments);

// The launch command from the wide layout paths. Both paths take their
// narrow form from narrow_layout_path (the archive first): exact in the file
// code page, or through short names where the long form has none; throws
// launch_error with ERROR_NO_UNICODE_TRANSLATION when a path has neither.
std::string build_launch_command(const std::wstring& runtime_path, const std::string& flags_text,
                                 const std::wstring& archive_path);
