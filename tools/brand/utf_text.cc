/*
 * Converts text between UTF-8 and UTF-16, strictly in one direction and leniently in the other.
 * utf8_to_utf16 decodes a sequence completely and checks it before it writes any unit for it.
 * utf16_to_utf8 joins surrogate pairs into code points and leaves the byte layout to append_utf8.
 */
#include "utf_text.h"

#include <cstdint>

#include "formats/format_error.h"

namespace {

// Picks the shortest form by range, so U+00E9 becomes C3 A9. The value must not exceed 0x10FFFF;
// the largest surrogate pair gives exactly that.
void append_utf8(std::string& out, std::uint32_t code_point) {
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code_point >> 18));
    out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

}  // namespace

std::u16string utf8_to_utf16(const std::string& text) {
  std::u16string out;
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    std::uint32_t code_point = 0;
    // The smallest code point that needs this length. C0 80 decodes to 0, which is below 0x80, and
    // is refused as overlong.
    std::uint32_t minimum = 0;
    if (lead < 0x80) {
      length = 1, code_point = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2, code_point = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3, code_point = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4, code_point = lead & 0x07, minimum = 0x10000;
    } else {
      throw format_error("the text is not valid UTF-8");
    }
    // Keeps text[i + k] in range below. The subtraction cannot wrap, since i is less than the size
    // here.
    if (length > text.size() - i) throw format_error("the text is not valid UTF-8");
    for (std::size_t k = 1; k < length; ++k) {
      const unsigned char next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) throw format_error("the text is not valid UTF-8");
      code_point = (code_point << 6) | (next & 0x3F);
    }
    if (code_point < minimum || code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF))
      throw format_error("the text is not valid UTF-8");
    if (code_point >= 0x10000) {
      // U+1F600 leaves 0xF600: the upper ten bits give D83D, the lower ten DE00.
      code_point -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (code_point >> 10));
      out += static_cast<char16_t>(0xDC00 + (code_point & 0x3FF));
    } else {
      out += static_cast<char16_t>(code_point);
    }
    i += length;
  }
  return out;
}

std::string utf16_to_utf8(const std::u16string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::uint32_t unit = text[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      // The low half was used up with the high one.
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      // Replaces this one unit only; the next is judged on its own.
      append_utf8(out, 0xFFFD);
    } else {
      append_utf8(out, unit);
    }
  }
  return out;
}

