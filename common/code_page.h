#pragma once

#include <string>

// Conversions between narrow strings in the file code page and wide paths.
// The launcher's own conversions are strict: a text that has no exact form in
// the target encoding is an unrecoverable error (launch_error with
// ERROR_NO_UNICODE_TRANSLATION), never a replacement or best-fit character.

// The code page the ANSI file functions use: CP_ACP, or CP_OEMCP while
// AreFileApisANSI says so (the launcher never switches it).
unsigned file_code_page();

// Decodes text from the file code page. Throws launch_error(step, ...) when a
// byte sequence is invalid there.
std::wstring to_wide_strict(const std::string& text, const char* step);

// Encodes a path in the file code page. Throws launch_error(step, path, ...)
// when a character has no exact equivalent there.
std::string to_narrow_strict(const std::wstring& path, const char* step);

// Encodes text for a command line in the ANSI code page, the one in which
// the runtime reads its command line (GetCommandLineA). A character with no
// exact form there becomes "?", never a best-fit look-alike: best fit can
// turn a character into a double quote, a backslash or a space and so
// change how the line splits. Under UTF-8 as the ANSI code page every
// character has a form (an unpaired surrogate becomes U+FFFD). Never fails.
std::string to_ansi_replacing(const std::wstring& text);

// Lossy forms for messages only: invalid input becomes replacement characters.
std::wstring widen_lossy(const std::string& text);
std::string utf8_lossy(const std::wstring& text);
