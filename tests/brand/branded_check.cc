// Reads a branded launcher's resources back the way the system does
// (LoadLibraryExW as an image resource, FindResourceExW, EnumResource*),
// so that a branding tool is judged by what Windows sees, not by its own
// reader. A plain program of subcommands, one file of one executable:
//
//   branded_check write-icons DIR
//     writes the test icons: DIR/mixed.ico (32-bit BMP images of 16, 32 and
//     48 pixels and a PNG image of 256 pixels) and DIR/other.ico (a PNG of
//     64 and a BMP of 24 pixels, other colours), made here so that no
//     binary file needs keeping.
//   branded_check icons FILE.exe ICON.ico...
//     the executable has exactly one icon group per .ico, in the shell's
//     order; each group's entries are its .ico's entries in order (size,
//     colours, planes, bit count, byte count) and each image resource is
//     the .ico's image byte for byte; no icon image is left that no group
//     lists; ExtractIconExW counts as many icons.
//   branded_check version FILE.exe KEY=VALUE...
//     the version resource, read by GetFileVersionInfoW and
//     VerQueryValueW, holds these values (see check_version).
//   branded_check options FILE.exe NAME=VALUE...
//     the executable holds exactly one options resource (RCDATA
//     "LAUNCHER_OPTIONS", neutral language) and it is the canonical text
//     for the given options, byte for byte.
//
// Prints every mismatch; the status is their number (255 for bad usage).
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

int mismatches = 0;

std::string narrow(const std::wstring& text) {
  int length = ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(length > 0 ? length : 1), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, bytes.data(), length, nullptr, nullptr);
  bytes.pop_back();
  return bytes;
}

void fail(const std::string& what) {
  ++mismatches;
  std::printf("%s\n", what.c_str());
}

// ---- Writing the test icons ----------------------------------------------

void put16(std::string& out, std::uint32_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>(value >> 8 & 0xFF);
}
void put32(std::string& out, std::uint32_t value) {
  put16(out, value & 0xFFFF);
  put16(out, value >> 16);
}
void put32_big_endian(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(value >> shift & 0xFF);
}

// A pixel that differs by position and by `seed`, so that a swapped or
// shifted image shows.
std::uint32_t pixel(unsigned x, unsigned y, unsigned seed) {
  return 0xFF000000u | ((x * 7 + seed) & 0xFF) << 16 | ((y * 5 + seed * 3) & 0xFF) << 8 | ((x ^ y) & 0xFF);
}

// An icon image in the classic form: BITMAPINFOHEADER of twice the height
// (colour rows then mask rows), 32-bit BGRA rows bottom-up, a 1-bit AND
// mask with rows padded to 4 bytes.
std::string bmp_image(unsigned size, unsigned seed) {
  std::string out;
  put32(out, 40);
  put32(out, size);
  put32(out, size * 2);
  put16(out, 1);
  put16(out, 32);
  put32(out, 0);  // BI_RGB
  put32(out, 0);
  put32(out, 0);
  put32(out, 0);
  put32(out, 0);
  put32(out, 0);
  for (unsigned y = 0; y < size; ++y)
    for (unsigned x = 0; x < size; ++x) put32(out, pixel(x, y, seed));
  out.append(static_cast<std::size_t>((size + 31) / 32 * 4) * size, '\0');
  return out;
}

std::uint32_t crc32(const std::string& bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = crc >> 1 ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

void png_chunk(std::string& out, const char* type, const std::string& data) {
  put32_big_endian(out, static_cast<std::uint32_t>(data.size()));
  std::string typed = std::string(type, 4) + data;
  out += typed;
  put32_big_endian(out, crc32(typed));
}

// A valid RGBA PNG: the pixel rows in zlib "stored" blocks (no compression
// needed to be a real PNG that decoders and tools accept).
std::string png_image(unsigned size, unsigned seed) {
  std::string raw;
  for (unsigned y = 0; y < size; ++y) {
    raw += '\0';  // filter type: none
    for (unsigned x = 0; x < size; ++x) {
      std::uint32_t p = pixel(x, y, seed);
      raw += static_cast<char>(p >> 16 & 0xFF);
      raw += static_cast<char>(p >> 8 & 0xFF);
      raw += static_cast<char>(p & 0xFF);
      raw += static_cast<char>(p >> 24 & 0xFF);
    }
  }
  std::string zlib = "\x78\x01";
  for (std::size_t at = 0; at < raw.size(); at += 65535) {
    std::size_t length = std::min<std::size_t>(65535, raw.size() - at);
    zlib += static_cast<char>(at + length == raw.size() ? 1 : 0);
    put16(zlib, static_cast<std::uint32_t>(length));
    put16(zlib, static_cast<std::uint32_t>(~length & 0xFFFF));
    zlib.append(raw, at, length);
  }
  std::uint32_t a = 1, b = 0;
  for (unsigned char byte : raw) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  put32_big_endian(zlib, b << 16 | a);

  std::string header;
  put32_big_endian(header, size);
  put32_big_endian(header, size);
  header += "\x08\x06";  // 8 bits per channel, RGBA
  header.append(3, '\0');
  std::string out = "\x89PNG\r\n\x1a\n";
  png_chunk(out, "IHDR", header);
  png_chunk(out, "IDAT", zlib);
  png_chunk(out, "IEND", "");
  return out;
}

struct icon_image {
  unsigned size;  // width and height in pixels
  std::string bytes;
};

// The .ico file: ICONDIR, one 16-byte entry per image, then the images.
std::string ico_file(const std::vector<icon_image>& images) {
  std::string out;
  put16(out, 0);
  put16(out, 1);
  put16(out, static_cast<std::uint32_t>(images.size()));
  std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * images.size());
  for (const icon_image& image : images) {
    out += static_cast<char>(image.size >= 256 ? 0 : image.size);
    out += static_cast<char>(image.size >= 256 ? 0 : image.size);
    out += '\0';  // no palette
    out += '\0';
    put16(out, 1);
    put16(out, 32);
    put32(out, static_cast<std::uint32_t>(image.bytes.size()));
    put32(out, offset);
    offset += static_cast<std::uint32_t>(image.bytes.size());
  }
  for (const icon_image& image : images) out += image.bytes;
  return out;
}

bool write_bytes(const std::wstring& path, const std::string& bytes) {
  std::ofstream out(path.c_str(), std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

int write_icons(const std::wstring& directory) {
  std::string mixed = ico_file({{16, bmp_image(16, 1)}, {32, bmp_image(32, 2)}, {48, bmp_image(48, 3)},
                                {256, png_image(256, 4)}});
  std::string other = ico_file({{64, png_image(64, 9)}, {24, bmp_image(24, 8)}});
  if (!write_bytes(directory + L"\\mixed.ico", mixed) || !write_bytes(directory + L"\\other.ico", other)) {
    std::printf("cannot write the icons into %s\n", narrow(directory).c_str());
    return 1;
  }
  return 0;
}

// ---- Reading an executable's resources ------------------------------------

// The executable loaded as data: its resources are readable, nothing of it
// runs, and its imports are not resolved.
struct resource_module {
  HMODULE module;
  explicit resource_module(const std::wstring& path)
      : module(::LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE)) {}
  ~resource_module() {
    if (module != nullptr) ::FreeLibrary(module);
  }
  resource_module(const resource_module&) = delete;
  resource_module& operator=(const resource_module&) = delete;
};

// The bytes of one resource; `found` tells whether it exists.
std::string resource_bytes(HMODULE module, LPCWSTR type, LPCWSTR name, WORD language, bool& found) {
  HRSRC resource = ::FindResourceExW(module, type, name, language);
  found = resource != nullptr;
  if (resource == nullptr) return std::string();
  HGLOBAL loaded = ::LoadResource(module, resource);
  const char* data = static_cast<const char*>(::LockResource(loaded));
  return data == nullptr ? std::string() : std::string(data, ::SizeofResource(module, resource));
}

// A resource name as the enumeration gives it: an integer id, or a string
// (copied, since the enumeration's buffer does not outlive the callback).
struct resource_name {
  ULONG_PTR id = 0;  // 0 when named by a string
  std::wstring text;
  LPCWSTR get() const { return id != 0 ? MAKEINTRESOURCEW(id) : text.c_str(); }
  std::string show() const { return id != 0 ? "#" + std::to_string(id) : "\"" + narrow(text) + "\""; }
};

BOOL CALLBACK collect_name(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR names) {
  resource_name entry;
  if (IS_INTRESOURCE(name))
    entry.id = reinterpret_cast<ULONG_PTR>(name);
  else
    entry.text = name;
  reinterpret_cast<std::vector<resource_name>*>(names)->push_back(entry);
  return TRUE;
}

std::vector<resource_name> resource_names(HMODULE module, LPCWSTR type) {
  std::vector<resource_name> names;
  ::EnumResourceNamesW(module, type, collect_name, reinterpret_cast<LONG_PTR>(&names));
  return names;
}

BOOL CALLBACK collect_language(HMODULE, LPCWSTR, LPCWSTR, WORD language, LONG_PTR languages) {
  reinterpret_cast<std::vector<WORD>*>(languages)->push_back(language);
  return TRUE;
}

std::vector<WORD> resource_languages(HMODULE module, LPCWSTR type, LPCWSTR name) {
  std::vector<WORD> languages;
  ::EnumResourceLanguagesW(module, type, name, collect_language, reinterpret_cast<LONG_PTR>(&languages));
  return languages;
}

std::uint32_t get16(const std::string& bytes, std::size_t at) {
  return static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8;
}
std::uint32_t get32(const std::string& bytes, std::size_t at) { return get16(bytes, at) | get16(bytes, at + 2) << 16; }

// One directory entry, of a .ico file (image at an offset) or of a group
// resource (image in the RT_ICON resource of an id).
struct icon_entry {
  unsigned width, height, colors, planes, bit_count;
  std::uint32_t size, offset_or_id;
};

// The entries of an ICONDIR of `entry_size`-byte entries (16 in a file, 14
// in a group resource); false when the header or the entries do not fit.
bool icon_entries(const std::string& bytes, std::size_t entry_size, std::vector<icon_entry>& entries) {
  if (bytes.size() < 6 || get16(bytes, 0) != 0 || get16(bytes, 2) != 1) return false;
  std::size_t count = get16(bytes, 4);
  if (bytes.size() < 6 + count * entry_size) return false;
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t at = 6 + i * entry_size;
    auto byte = [&](std::size_t offset) { return static_cast<unsigned char>(bytes[at + offset]); };
    entries.push_back({byte(0), byte(1), byte(2), get16(bytes, at + 4), get16(bytes, at + 6), get32(bytes, at + 8),
                       entry_size == 16 ? get32(bytes, at + 12) : get16(bytes, at + 12)});
  }
  return true;
}

// Checks one icon group against an .ico file; adds the image ids it lists.
void check_group(HMODULE module, const resource_name& group_name, const std::wstring& ico_path,
                 std::vector<ULONG_PTR>& listed) {
  std::ifstream in(ico_path.c_str(), std::ios::binary);
  std::string ico((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<icon_entry> expected;
  if (!icon_entries(ico, 16, expected)) {
    fail(narrow(ico_path) + " is no icon file");
    return;
  }
  std::vector<WORD> languages = resource_languages(module, RT_GROUP_ICON, group_name.get());
  if (languages.size() != 1) fail("icon group languages: expected 1, found " + std::to_string(languages.size()));
  if (languages.empty()) return;
  bool found = false;
  std::string group = resource_bytes(module, RT_GROUP_ICON, group_name.get(), languages[0], found);
  std::vector<icon_entry> actual;
  if (!icon_entries(group, 14, actual)) {
    fail("icon group " + group_name.show() + " is malformed (" + std::to_string(group.size()) + " bytes)");
    return;
  }
  if (actual.size() != expected.size())
    fail("icon group entries: expected " + std::to_string(expected.size()) + ", found " +
         std::to_string(actual.size()));

  for (std::size_t i = 0; i < std::min(actual.size(), expected.size()); ++i) {
    const icon_entry& a = actual[i];
    const icon_entry& e = expected[i];
    std::string label = "image " + std::to_string(i) + " (icon id " + std::to_string(a.offset_or_id) + ")";
    if (a.width != e.width || a.height != e.height || a.colors != e.colors || a.planes != e.planes ||
        a.bit_count != e.bit_count || a.size != e.size)
      fail(label + ": group entry " + std::to_string(a.width) + "x" + std::to_string(a.height) + " " +
           std::to_string(a.bit_count) + " bit, " + std::to_string(a.size) + " bytes; the .ico says " +
           std::to_string(e.width) + "x" + std::to_string(e.height) + " " + std::to_string(e.bit_count) + " bit, " +
           std::to_string(e.size) + " bytes");
    listed.push_back(a.offset_or_id);
    // Icon images are looked up in the group's language, as LoadImage does.
    std::string image = resource_bytes(module, RT_ICON, MAKEINTRESOURCEW(a.offset_or_id), languages[0], found);
    if (!found) {
      fail(label + ": no such icon image resource in the group's language");
    } else if (e.offset_or_id > ico.size() || e.size > ico.size() - e.offset_or_id) {
      fail(label + ": the .ico's entry points outside the file");
    } else if (image != ico.substr(e.offset_or_id, e.size)) {
      fail(label + ": " + std::to_string(image.size()) + " bytes that differ from the .ico's image");
    }
  }
  std::printf("icon group %s: %zu icon image(s) checked against %s\n", group_name.show().c_str(), actual.size(),
              narrow(ico_path).c_str());
}

// The executable has one icon group per .ico, in the order the shell
// counts them (",0" the application's, ",1" the documents'), each
// matching its file, and no image outside them.
int check_icons(const std::wstring& executable, const std::vector<std::wstring>& ico_paths) {
  resource_module r(executable);
  if (r.module == nullptr) {
    const DWORD code = ::GetLastError();
    std::printf("cannot load %s as data: error %lu\n", narrow(executable).c_str(), code);
    return 255;
  }
  std::vector<resource_name> groups = resource_names(r.module, RT_GROUP_ICON);
  if (groups.size() != ico_paths.size()) {
    fail("icon groups: expected " + std::to_string(ico_paths.size()) + ", found " + std::to_string(groups.size()));
    return mismatches;
  }
  std::vector<ULONG_PTR> listed;
  for (std::size_t i = 0; i < groups.size(); ++i) check_group(r.module, groups[i], ico_paths[i], listed);
  // An earlier icon's images that stay behind would bloat the file and
  // could be picked up by id.
  for (const resource_name& image : resource_names(r.module, RT_ICON)) {
    bool is_listed = image.id != 0 && std::find(listed.begin(), listed.end(), image.id) != listed.end();
    if (!is_listed) fail("icon image " + image.show() + " is in no group");
  }
  // The shell's own count, which a file association's "MyApp.exe,1" relies on.
  const UINT shell_count = ::ExtractIconExW(executable.c_str(), -1, nullptr, nullptr, 0);
  if (shell_count != ico_paths.size())
    fail("ExtractIconExW counts " + std::to_string(shell_count) + " icons, expected " +
         std::to_string(ico_paths.size()));
  return mismatches;
}

// The version resource as the shell reads it (GetFileVersionInfoW,
// VerQueryValueW), against KEY=VALUE pairs: "translation" (the first pair,
// as "040704B0"), "flags" (the file flags within their mask, decimal),
// "binary-product-version" (a.b.c.d), any other key a string of the table
// the first translation names.
int check_version(const std::wstring& executable, const std::vector<std::wstring>& pairs) {
  DWORD ignored = 0;
  const DWORD size = ::GetFileVersionInfoSizeW(executable.c_str(), &ignored);
  DWORD code = ::GetLastError();
  std::vector<char> block(size == 0 ? 1 : size);
  const bool readable = size != 0 && ::GetFileVersionInfoW(executable.c_str(), 0, size, block.data());
  if (size != 0 && !readable) code = ::GetLastError();
  if (!readable) {
    std::printf("%s: no readable version resource: error %lu\n", narrow(executable).c_str(), code);
    return 255;
  }
  void* value = nullptr;
  UINT length = 0;
  wchar_t table[9] = L"";
  if (::VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", &value, &length) && length >= 4) {
    const auto* pair = static_cast<const WORD*>(value);
    std::swprintf(table, 9, L"%04X%04X", pair[0], pair[1]);
  }
  const VS_FIXEDFILEINFO* fixed = nullptr;
  if (::VerQueryValueW(block.data(), L"\\", &value, &length) && length >= sizeof(VS_FIXEDFILEINFO))
    fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
  for (const std::wstring& pair : pairs) {
    const std::wstring key = pair.substr(0, pair.find(L'='));
    const std::wstring expected = pair.substr(key.size() + 1);
    std::wstring actual = L"<missing>";
    if (key == L"translation") {
      actual = table;
    } else if (key == L"flags" && fixed != nullptr) {
      actual = std::to_wstring(fixed->dwFileFlags & fixed->dwFileFlagsMask);
    } else if (key == L"binary-product-version" && fixed != nullptr) {
      actual = std::to_wstring(HIWORD(fixed->dwProductVersionMS)) + L"." + std::to_wstring(LOWORD(fixed->dwProductVersionMS)) +
               L"." + std::to_wstring(HIWORD(fixed->dwProductVersionLS)) + L"." +
               std::to_wstring(LOWORD(fixed->dwProductVersionLS));
    } else if (::VerQueryValueW(block.data(), (L"\\StringFileInfo\\" + std::wstring(table) + L"\\" + key).c_str(),
                                &value, &length)) {
      actual = static_cast<const wchar_t*>(value);
    }
    if (actual != expected) fail(narrow(key) + ": expected \"" + narrow(expected) + "\", found \"" + narrow(actual) + "\"");
  }
  if (mismatches == 0) std::printf("%s: %zu version values as expected\n", narrow(executable).c_str(), pairs.size());
  return mismatches;
}

int check_options(const std::wstring& executable, const std::vector<std::wstring>& options) {
  std::string expected = "launcher-options 1\n";
  for (const std::wstring& option : options) expected += narrow(option) + "\n";
  resource_module r(executable);
  if (r.module == nullptr) {
    const DWORD code = ::GetLastError();
    std::printf("cannot load %s as data: error %lu\n", narrow(executable).c_str(), code);
    return 255;
  }
  std::vector<WORD> languages = resource_languages(r.module, RT_RCDATA, L"LAUNCHER_OPTIONS");
  if (languages.size() != 1 || languages[0] != MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL)) {
    std::string found_languages;
    for (WORD language : languages) found_languages += " " + std::to_string(language);
    fail("options resource languages: expected only 0, found" + (found_languages.empty() ? " none" : found_languages));
  }
  bool found = false;
  std::string actual = resource_bytes(r.module, RT_RCDATA, L"LAUNCHER_OPTIONS",
                                      MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL), found);
  if (found && actual != expected) fail("options resource: expected\n" + expected + "found\n" + actual);
  if (mismatches == 0) std::printf("%s: options resource as expected\n", narrow(executable).c_str());
  return mismatches;
}

}  // namespace

int main() {
  // Arguments are read as UTF-16, so that any file name arrives whole.
  int argc = 0;
  LPWSTR* argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  std::vector<std::wstring> args;
  for (int i = 1; argv != nullptr && i < argc; ++i) args.push_back(argv[i]);
  if (argv != nullptr) ::LocalFree(argv);

  if (args.size() == 2 && args[0] == L"write-icons") return write_icons(args[1]);
  if (args.size() >= 3 && args[0] == L"icons")
    return check_icons(args[1], std::vector<std::wstring>(args.begin() + 2, args.end()));
  if (args.size() >= 2 && args[0] == L"version")
    return check_version(args[1], std::vector<std::wstring>(args.begin() + 2, args.end()));
  if (args.size() >= 2 && args[0] == L"options")
    return check_options(args[1], std::vector<std::wstring>(args.begin() + 2, args.end()));
  std::printf(
      "usage: branded_check write-icons DIR | icons FILE.exe ICON.ico... | options FILE.exe NAME=VALUE... |\n"
      "       version FILE.exe KEY=VALUE...\n");
  return 255;
}
