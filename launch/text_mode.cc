/*
 * Copies the bytes in one forward pass, looking one byte ahead at a CR, so CR CR LF gives CR LF.
 */
#include "launch/text_mode.h"

std::string decode_text_mode(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  const std::size_t n = bytes.size();
  for (std::size_t i = 0; i < n; ++i) {
    char c = bytes[i];
    if (c == '\x1a') break;
    if (c == '\r' && i + 1 < n && bytes[i + 1] == '\n') continue;
    text += c;
  }
  return text;
}
