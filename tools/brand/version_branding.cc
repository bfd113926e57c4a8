/*
 * Turns the input's version resource and a brand_request into the branded resource, and renders a
 * resource as text lines. Both paths parse through read_checked, so malformed input ends in a
 * format_error before anything is changed or shown. Branding then edits one version_info in
 * memory: it makes sure a first string table exists, settles the language, then the versions, then
 * the remaining texts and flags, and serialises the result. The helpers take the first table with
 * front(), so they may run only once that table exists.
 */
#include "version_branding.h"

#include "formats/format_error.h"
#include "formats/version_resource.h"
#include "utf_text.h"
#include "version_number.h"

namespace {

// The keys a resource script of the launcher's build writes, in its order;
// a table the tool starts afresh has them all, as the build's has.
const char16_t* const build_keys[] = {u"CompanyName",    u"FileDescription",  u"FileVersion", u"InternalName",
                                      u"LegalCopyright", u"OriginalFilename", u"ProductName", u"ProductVersion"};

// In hexadecimal 0x04B0, the second half of a table key such as 040904B0.
constexpr std::uint16_t unicode_code_page = 1200;

// "040904B0" -> language 0x0409, code page 0x04B0. False unless the key is
// eight hexadecimal digits.
bool parse_table_key(const std::u16string& key, std::uint16_t& language, std::uint16_t& code_page) {
  if (key.size() != 8) return false;
  std::uint32_t value = 0;
  for (char16_t c : key) {
    const int digit = c >= u'0' && c <= u'9' ? c - u'0' : c >= u'a' && c <= u'f' ? c - u'a' + 10
                      : c >= u'A' && c <= u'F' ? c - u'A' + 10 : -1;
    if (digit < 0) return false;
    // Eight digits of four bits fill the 32 bits exactly, so no digit is shifted out.
    value = value << 4 | static_cast<std::uint32_t>(digit);
  }
  // Assigned only once the whole key has passed, so values the caller put in beforehand survive a
  // false return. set_language relies on this for its defaults.
  language = static_cast<std::uint16_t>(value >> 16);
  code_page = static_cast<std::uint16_t>(value);
  return true;
}

// The inverse of parse_table_key, from the highest four bits down. The letters come out in upper
// case, whatever the case of the key that was read.
std::u16string table_key(std::uint16_t language, std::uint16_t code_page) {
  const char16_t digits[] = u"0123456789ABCDEF";
  const std::uint32_t value = std::uint32_t{language} << 16 | code_page;
  std::u16string key;
  for (int shift = 28; shift >= 0; shift -= 4) key += digits[(value >> shift) & 0xF];
  return key;
}

// The halves are the other way round than in the table key: language 0x0409 with code page 0x04B0
// gives 0x04B00409, while the key reads 040904B0.
std::uint32_t translation_pair(std::uint16_t language, std::uint16_t code_page) {
  return std::uint32_t{code_page} << 16 | language;
}

// InternalName is the file name without its extension, as the build sets it.
std::string internal_name(const std::string& file_name) {
  // Only the last extension goes: "app.x64.exe" gives "app.x64". A name whose only dot comes
  // first, such as ".exe", stays whole rather than becoming empty.
  const std::size_t dot = file_name.rfind('.');
  return dot == std::string::npos || dot == 0 ? file_name : file_name.substr(0, dot);
}

// The parser reports a problem in info.fault instead of throwing; here it becomes the exception
// that callers of this code expect.
version_info read_checked(const std::vector<std::uint8_t>& bytes) {
  const version_info info = read_version_info(bytes.data(), bytes.size());
  if (!info.fault.empty()) throw format_error("the version resource is malformed: " + info.fault);
  if (info.key != u"VS_VERSION_INFO")
    throw format_error("the version resource is malformed: it does not start with VS_VERSION_INFO");
  return info;
}

// The first table takes the language; the translations list it first and
// keep every other pair the input had.
void set_language(version_info& info, const brand_request& request) {
  version_string_table& table = info.string_tables.front();
  // These stand in when the table's key cannot be parsed.
  std::uint16_t old_language = default_version_language, code_page = unicode_code_page;
  const bool readable = parse_table_key(table.key, old_language, code_page);
  const std::uint16_t language = request.language ? *request.language : old_language;
  // A readable key is left exactly as spelled unless a language was requested; an unreadable one
  // is always replaced by a well-formed key.
  if (!readable || request.language) table.key = table_key(language, code_page);
  // The pair the table had before is dropped from the list, so changing 0x0409 to 0x0407 replaces
  // the translation instead of leaving one that points to a renamed table. Skipping the new pair
  // as well keeps it from being listed twice.
  const std::uint32_t old_pair = translation_pair(old_language, code_page);
  const std::uint32_t pair = translation_pair(language, code_page);
  std::vector<std::uint32_t> translations = {pair};
  for (std::uint32_t other : info.translations)
    if (other != old_pair && other != pair) translations.push_back(other);
  info.translations = translations;
}

// An absent text leaves the table's entry as it was; an empty one is still passed on as a value.
// Text that is not valid UTF-8 throws from the conversion.
void set_text(version_string_table& table, const char16_t* key, const std::optional<std::string>& text) {
  if (text) set_version_string(table, key, utf8_to_utf16(*text));
}

// A build text and its flag: a text sets both, an empty one clears both.
void set_build_text(version_info& info, const char16_t* key, std::uint32_t flag,
                    const std::optional<std::string>& text) {
  // Not requested: the input's string and flag both stay as they are.
  if (!text) return;
  if (text->empty()) {
    erase_version_string(info.string_tables.front(), key);
    info.fixed.flags &= ~flag;
  } else {
    set_version_string(info.string_tables.front(), key, utf8_to_utf16(*text));
    info.fixed.flags |= flag;
  }
}

void set_versions(version_info& info, const brand_request& request) {
  version_string_table& table = info.string_tables.front();
  // Without --version, a free-text product version gives the file version
  // its leading numbers: a build passes its own version once.
  const std::optional<std::string> file_version =
      request.version ? request.version
                      : request.product_version ? std::optional<std::string>(leading_version(*request.product_version))
                                                : std::nullopt;
  // With only a version of 1.2.3, both versions become 1.2.3. With only a product version of
  // "3.2.1-beta", the file version becomes "3.2.1" and the product string keeps its suffix.
  const std::optional<std::string> product_version = request.product_version ? request.product_version : request.version;
  if (file_version) {
    // Strict, so a --version with a suffix throws here; what leading_version returns has the form
    // parse_version accepts.
    info.fixed.file_version = parse_version(*file_version);
    set_text(table, u"FileVersion", file_version);
  }
  if (product_version) {
    // The binary field holds numbers only, the string the full text: "2026.1 EAP" gives {2026, 1,
    // 0, 0} beside the unchanged string.
    info.fixed.product_version = parse_version(leading_version(*product_version));
    set_text(table, u"ProductVersion", product_version);
  }
}

// Names the set bits in table order, so 0x03 gives "debug, prerelease". Bits without a name here
// are passed over, and "none" also stands for a value that has only such bits.
std::string flags_text(std::uint32_t flags) {
  std::string text;
  const std::pair<std::uint32_t, const char*> names[] = {{0x01, "debug"},
                                                         {version_flag_prerelease, "prerelease"},
                                                         {0x04, "patched"},
                                                         {version_flag_private_build, "private build"},
                                                         {0x10, "info inferred"},
                                                         {version_flag_special_build, "special build"}};
  for (const auto& [flag, name] : names)
    if ((flags & flag) != 0) text += (text.empty() ? "" : ", ") + std::string(name);
  return text.empty() ? "none" : text;
}

// Four digits from the low 16 bits, with leading zeros: 0x409 gives "0x0409".
std::string hex4(std::uint32_t value) {
  const char digits[] = "0123456789ABCDEF";
  std::string text = "0x";
  for (int shift = 12; shift >= 0; shift -= 4) text += digits[(value >> shift) & 0xF];
  return text;
}

}  // namespace

std::vector<std::uint8_t> brand_version_resource(const std::vector<std::uint8_t>& input, const brand_request& request) {
  version_info info;
  // Without an input resource the defaults of version_info are the starting point.
  if (!input.empty()) info = read_checked(input);
  info.key = u"VS_VERSION_INFO";
  if (info.string_tables.empty()) {
    version_string_table table;
    table.key = table_key(default_version_language, unicode_code_page);
    // Each key goes in with an empty value, so the table also has those the request leaves unset.
    for (const char16_t* key : build_keys) table.strings.push_back(version_entry{key, u""});
    info.string_tables.push_back(table);
  }
  set_language(info, request);
  set_versions(info, request);
  // Stays valid to the end, because nothing below adds or removes a table; set_build_text edits
  // this same table through info.
  version_string_table& table = info.string_tables.front();
  // A new product name also replaces the description unless one is given. With neither, the
  // input's description stays.
  const std::optional<std::string> description = request.description ? request.description : request.product_name;
  set_text(table, u"ProductName", request.product_name);
  set_text(table, u"FileDescription", description);
  set_text(table, u"CompanyName", request.company);
  set_text(table, u"LegalCopyright", request.copyright);
  // The file name is not optional, so this entry and the next are set on every run: "app.exe"
  // gives OriginalFilename "app.exe" and InternalName "app".
  set_text(table, u"OriginalFilename", request.output_file_name);
  set_text(table, u"InternalName", internal_name(request.output_file_name));
  set_text(table, u"Comments", request.comments);
  set_text(table, u"LegalTrademarks", request.trademarks);
  set_build_text(info, u"PrivateBuild", version_flag_private_build, request.private_build);
  set_build_text(info, u"SpecialBuild", version_flag_special_build, request.special_build);
  // Three cases: unset keeps the input's bit, true sets it, false clears it.
  if (request.prerelease) {
    if (*request.prerelease)
      info.fixed.flags |= version_flag_prerelease;
    else
      info.fixed.flags &= ~version_flag_prerelease;
  }
  return build_version_info(info);
}

std::string describe_version_resource(const std::vector<std::uint8_t>& bytes) {
  const version_info info = read_checked(bytes);
  std::string out;
  out += "  binary file version: " + format_version(info.fixed.file_version) + "\n";
  out += "  binary product version: " + format_version(info.fixed.product_version) + "\n";
  // The mask tells which flag bits are valid, so the others are not shown.
  out += "  file flags: " + flags_text(info.fixed.flags & info.fixed.flags_mask) + "\n";
  for (std::size_t i = 0; i < info.string_tables.size(); ++i) {
    const version_string_table& table = info.string_tables[i];
    std::uint16_t language = 0, code_page = 0;
    // The lenient conversion lets a key or value with an unpaired surrogate still be printed.
    const std::string key = utf16_to_utf8(table.key);
    // The first table's strings line up with the lines above; those of further tables are set in
    // under their heading.
    const std::string indent = i == 0 ? "  " : "    ";
    if (i == 0 && parse_table_key(table.key, language, code_page))
      out += "  language: " + hex4(language) + " (string table " + key + ")\n";
    else if (i == 0)
      out += "  string table " + key + "\n";
    else
      out += "  other string table " + key + "\n";
    for (const version_entry& entry : table.strings)
      out += indent + utf16_to_utf8(entry.key) + ": " + utf16_to_utf8(entry.value) + "\n";
  }
  return out;
}
