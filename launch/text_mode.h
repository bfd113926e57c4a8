#pragma once

#include <string>
#include <string_view>

// Decodes bytes as the C runtime's text-mode reading delivers them: a CR
// directly followed by an LF arrives as the LF alone, a CR followed by
// anything else (or by nothing) stays, and the first Ctrl-Z (0x1A) ends the
// text. Nothing else changes: no trimming, no byte-order-mark handling, no
// code page conversion.
std::string decode_text_mode(std::string_view bytes);
