#pragma once
// UTF-8 <-> UTF-16 for the version resource's strings. Command-line text is
// taken as UTF-8 and must be valid; text read from an executable is shown
// even when it is not (an unpaired surrogate becomes U+FFFD).

#include <string>

// Strict: throws format_error on a malformed sequence, an overlong form, a
// surrogate code point or one above U+10FFFF.
std::u16string utf8_to_utf16(const std::string& text);

// Lenient: never throws.
std::string utf16_to_utf8(const std::u16string& text);

