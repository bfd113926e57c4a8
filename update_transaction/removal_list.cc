#include "update_transaction/removal_list.h"

#include <cstdint>
#include <unordered_set>

namespace {

// Decodes one line of strict UTF-8 into UTF-16 code units: no overlong
// forms, no encoded surrogates, nothing above U+10FFFF, no truncated
// sequence. Returns false for anything else.
bool decode_utf8(std::string_view bytes, std::wstring& units) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<std::uint8_t>(bytes[i]);
    // The sequence's length, and the least code point that needs it (a
    // smaller one in that many bytes is an overlong form).
    std::size_t length = 0;
    std::uint32_t least = 0;
    if (lead < 0x80) {
      length = 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      least = 0x10000;
    } else {
      return false;
    }
    std::uint32_t code = length == 1 ? lead : lead & (0x7Fu >> length);
    if (bytes.size() - i < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<std::uint8_t>(bytes[i + k]);
      if ((next & 0xC0u) != 0x80u) return false;
      code = (code << 6) | (next & 0x3Fu);
    }
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    if (code >= 0x10000) {
      code -= 0x10000;
      units += static_cast<wchar_t>(0xD800 + (code >> 10));
      units += static_cast<wchar_t>(0xDC00 + (code & 0x3FFu));
    } else {
      units += static_cast<wchar_t>(code);
    }
    i += length;
  }
  return true;
}

wchar_t ascii_upper(wchar_t c) { return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - 0x20) : c; }

bool equals_ascii_folded(const std::wstring& name, std::wstring_view upper) {
  if (name.size() != upper.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i)
    if (ascii_upper(name[i]) != upper[i]) return false;
  return true;
}

// Windows maps these names to devices in every directory, with any
// extension ("NUL.txt") and with spaces before it ("NUL .txt"); the
// superscript digits count as digits for COM and LPT.
bool is_device_name(const std::wstring& name) {
  std::wstring stem = name.substr(0, name.find(L'.'));
  while (!stem.empty() && stem.back() == L' ') stem.pop_back();
  static const wchar_t* const plain[] = {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"};
  for (const wchar_t* device : plain)
    if (equals_ascii_folded(stem, device)) return true;
  if (stem.size() != 4) return false;
  const std::wstring head = stem.substr(0, 3);
  if (!equals_ascii_folded(head, L"COM") && !equals_ascii_folded(head, L"LPT")) return false;
  const wchar_t digit = stem[3];
  return (digit >= L'0' && digit <= L'9') || digit == 0x00B9 || digit == 0x00B2 || digit == 0x00B3;
}

// The staging directory and the launcher's control files beside it. The
// file system upper-cases a dotless i to I (and a long s to S), so those
// are folded too before ASCII folding compares as the file system does.
bool is_control_name(const std::wstring& name) {
  static const wchar_t* const control[] = {L"UPDATE",         L"UPDATE.JOURNAL",   L"UPDATE.BACKUP",
                                           L"UPDATE.LOCK",    L"UPDATE.OUTCOME",   L"UPDATE.PROBATION",
                                           L"UPDATE.CONFIRMED"};
  std::wstring folded = name;
  for (wchar_t& c : folded) c = c == 0x0131 ? L'I' : c == 0x017F ? L'S' : c;
  for (const wchar_t* entry : control)
    if (equals_ascii_folded(folded, entry)) return true;
  return false;
}

// An 8.3 short name that the file system may have given a control file:
// "UPDATE~1.JOU", or after many names alike the hashed form of the first
// two letters, four hex digits and ~N ("UP3F2A~1.BAC"). Opening by a short
// name reaches the long-named file, so every such name is refused.
bool may_be_control_short_name(const std::wstring& name) {
  return name.size() >= 2 && ascii_upper(name[0]) == L'U' && ascii_upper(name[1]) == L'P' &&
         name.find(L'~') != std::wstring::npos;
}

bool is_forbidden_in_name(wchar_t c) {
  return c < 0x20 || c == L'<' || c == L'>' || c == L'"' || c == L'|' || c == L'?' || c == L'*';
}

// Checks one component; returns the reason it is refused, or null.
const char* check_component(const std::wstring& name, bool first) {
  if (name.empty()) return "an empty component";
  if (name == L"." || name == L"..") return "a '.' or '..' component";
  for (wchar_t c : name)
    if (is_forbidden_in_name(c)) return "a character that names cannot hold (<>\"|?* or a control character)";
  if (name.back() == L'.' || name.back() == L' ')
    return "a component that ends in a dot or a space, which Windows strips";
  if (name.size() > 255) return "a component longer than 255 UTF-16 units";
  if (is_device_name(name)) return "a device name";
  if (first && is_control_name(name)) return "the staging directory or a launcher control file";
  if (first && may_be_control_short_name(name)) return "a name that may be a launcher control file's short name";
  return nullptr;
}

// Checks one non-empty line and gives its normal form in `path`; returns
// the reason it is refused, or null.
const char* parse_line(std::string_view line, std::wstring& path) {
  if (line.find('\0') != std::string_view::npos) return "a NUL byte";
  std::wstring units;
  if (!decode_utf8(line, units)) return "invalid UTF-8";
  if (units[0] == L'\\' || units[0] == L'/') return "an absolute or rooted path";
  const std::size_t colon = units.find(L':');
  if (colon == 1 && ascii_upper(units[0]) >= L'A' && ascii_upper(units[0]) <= L'Z') return "a drive";
  if (colon != std::wstring::npos) return "a stream or drive (':')";

  std::size_t start = 0;
  for (bool first = true;; first = false) {
    std::size_t end = start;
    while (end < units.size() && units[end] != L'\\' && units[end] != L'/') ++end;
    const std::wstring name = units.substr(start, end - start);
    if (const char* reason = check_component(name, first)) return reason;
    if (!path.empty()) path += L'\\';
    path += name;
    if (end == units.size()) return nullptr;
    start = end + 1;
  }
}

wchar_t upcase_unit(wchar_t c) {
  const unsigned u = static_cast<unsigned>(c);
  if (u < 0x80) return ascii_upper(c);
  // Latin-1: à-þ but ÷; ÿ becomes Ÿ.
  if ((u >= 0xE0 && u <= 0xFE && u != 0xF7)) return static_cast<wchar_t>(u - 0x20);
  if (u == 0xFF) return static_cast<wchar_t>(0x178);
  // Latin Extended-A: pairs of capital and small letter, the capital on the
  // even unit up to U+0137 and from U+014A, on the odd one between. Dotless
  // i (U+0131), kra (U+0138), ŉ (U+0149) and long s (U+017F) stay.
  if ((u >= 0x100 && u <= 0x12F) || (u >= 0x132 && u <= 0x137) || (u >= 0x14A && u <= 0x177))
    return static_cast<wchar_t>(u & ~1u);
  if ((u >= 0x139 && u <= 0x148) || (u >= 0x179 && u <= 0x17E)) return static_cast<wchar_t>(u % 2 == 0 ? u - 1 : u);
  // Greek: α-ω (final sigma as sigma) and the accented small vowels.
  if (u == 0x3C2) return static_cast<wchar_t>(0x3A3);
  if (u >= 0x3B1 && u <= 0x3CB) return static_cast<wchar_t>(u - 0x20);
  if (u == 0x3AC) return static_cast<wchar_t>(0x386);
  if (u >= 0x3AD && u <= 0x3AF) return static_cast<wchar_t>(u - 0x25);
  if (u == 0x3CC) return static_cast<wchar_t>(0x38C);
  if (u == 0x3CD || u == 0x3CE) return static_cast<wchar_t>(u - 0x3F);
  // Cyrillic: а-я and ѐ-џ.
  if (u >= 0x430 && u <= 0x44F) return static_cast<wchar_t>(u - 0x20);
  if (u >= 0x450 && u <= 0x45F) return static_cast<wchar_t>(u - 0x50);
  // Fullwidth Latin small letters.
  if (u >= 0xFF41 && u <= 0xFF5A) return static_cast<wchar_t>(u - 0x20);
  return c;
}

removal_list refuse(std::size_t line, std::string_view written, const char* reason) {
  removal_list list;
  list.refused = true;
  list.refusal = {line, std::string(written), reason};
  return list;
}

}  // namespace

std::wstring same_name_key(const std::wstring& path) {
  std::wstring key = path;
  for (wchar_t& c : key) c = upcase_unit(c);
  return key;
}

removal_list parse_removal_list(std::string_view bytes) {
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  removal_list list;
  std::unordered_set<std::wstring> seen;
  std::size_t number = 0;
  while (!bytes.empty()) {
    ++number;
    const std::size_t end = bytes.find('\n');
    std::string_view line = bytes.substr(0, end);
    bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
    if (!line.empty() && line.back() == '\r' && end != std::string_view::npos) line.remove_suffix(1);
    if (line.empty()) continue;

    std::wstring path;
    if (const char* reason = parse_line(line, path)) return refuse(number, line, reason);
    if (!seen.insert(same_name_key(path)).second) return refuse(number, line, "a path listed before");
    list.paths.push_back(std::move(path));
  }
  return list;
}

std::string describe_refusal(const removal_list_refusal& refusal) {
  static const char hex[] = "0123456789ABCDEF";
  std::string text = "line " + std::to_string(refusal.line) + " \"";
  for (char c : refusal.written) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b < 0x7F && c != '"') {
      text += c;
    } else {
      text += "\\x";
      text += hex[b >> 4];
      text += hex[b & 0xF];
    }
  }
  return text + "\": " + refusal.reason;
}
