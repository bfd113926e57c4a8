// Proves that each built launcher executable carries the version resource
// the build was configured with: every string Explorer's Properties dialog
// shows, and the binary file and product versions, read back through the
// same calls the shell uses (GetFileVersionInfoW, VerQueryValueW).
//
// A plain program rather than a GoogleTest one, so that the reproducible
// build check can build and run it in its own fresh build directories.
// `version_info_check FILE.exe EXPECTED.txt` checks one file of any name
// against a UTF-8 file of `key=value` lines (keys: file-version,
// product-version, product-name, file-description, company-name,
// copyright; each one required); the internal and original file names are
// expected to follow FILE's name. The expectations come in a file, never
// as compile definitions: a build file written in the ANSI code page
// (CMake's build.ninja where ninja has no UTF-8 manifest, as MSYS2's) would
// mangle every character outside it. Prints every mismatch; the status is
// their number (255 for unusable arguments).
#include <windows.h>
#include <shellapi.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

int mismatches = 0;

std::wstring from_utf8(const char* text) {
  int length = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, nullptr, 0);
  if (length <= 0) return L"<invalid UTF-8>";
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, wide.data(), length);
  wide.pop_back();  // the NUL
  return wide;
}

std::string to_utf8(const std::wstring& text) {
  int length = ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(length > 0 ? length : 1), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, bytes.data(), length, nullptr, nullptr);
  bytes.pop_back();
  return bytes;
}

void fail(const std::wstring& file, const std::string& what, const std::string& expected,
          const std::string& actual) {
  ++mismatches;
  std::printf("%s: %s: expected \"%s\", found \"%s\"\n", to_utf8(file).c_str(), what.c_str(), expected.c_str(),
              actual.c_str());
}

// "1.2" as the four 16-bit numbers of a binary version: 1, 2, 0, 0.
std::uint64_t version_numbers(const std::string& dotted) {
  std::uint64_t numbers[4] = {0, 0, 0, 0};
  int index = 0;
  for (char c : dotted) {
    if (c == '.') {
      ++index;
    } else if (index < 4) {
      numbers[index] = numbers[index] * 10 + static_cast<std::uint64_t>(c - '0');
    }
  }
  return numbers[0] << 48 | numbers[1] << 32 | numbers[2] << 16 | numbers[3];
}

std::string hex(std::uint64_t value) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%016llX", static_cast<unsigned long long>(value));
  return text;
}

void check_string(const std::wstring& file, const std::vector<char>& block, const wchar_t* name,
                  const char* expected_utf8) {
  std::wstring query = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
  void* value = nullptr;
  UINT length = 0;
  std::string expected = expected_utf8;
  if (!::VerQueryValueW(block.data(), query.c_str(), &value, &length)) {
    fail(file, to_utf8(name), expected, "<missing>");
    return;
  }
  // The length counts characters, the terminating NUL included.
  std::wstring actual(static_cast<const wchar_t*>(value));
  if (actual != from_utf8(expected_utf8)) fail(file, to_utf8(name), expected, to_utf8(actual));
}

// The values a version resource must hold, UTF-8.
struct expected_version {
  std::string file_version, product_version, product_name, file_description, company_name, copyright;
};

// `file` is the executable; `output_name` its name without .exe, which the
// internal and original file names must carry.
void check_executable(const std::wstring& file, const std::wstring& output_name, const expected_version& expected) {
  DWORD ignored = 0;
  DWORD size = ::GetFileVersionInfoSizeW(file.c_str(), &ignored);
  if (size == 0) {
    const DWORD code = ::GetLastError();
    fail(file, "version resource", "present", "error " + std::to_string(code));
    return;
  }
  std::vector<char> block(size);
  if (!::GetFileVersionInfoW(file.c_str(), 0, size, block.data())) {
    const DWORD code = ::GetLastError();
    fail(file, "version resource", "readable", "error " + std::to_string(code));
    return;
  }

  void* value = nullptr;
  UINT length = 0;
  if (!::VerQueryValueW(block.data(), L"\\", &value, &length) || length < sizeof(VS_FIXEDFILEINFO)) {
    fail(file, "fixed file information", "present", "<missing>");
  } else {
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
    std::uint64_t file_version = std::uint64_t{fixed->dwFileVersionMS} << 32 | fixed->dwFileVersionLS;
    std::uint64_t product_version = std::uint64_t{fixed->dwProductVersionMS} << 32 | fixed->dwProductVersionLS;
    if (file_version != version_numbers(expected.file_version))
      fail(file, "binary file version", hex(version_numbers(expected.file_version)), hex(file_version));
    if (product_version != version_numbers(expected.product_version))
      fail(file, "binary product version", hex(version_numbers(expected.product_version)), hex(product_version));
    if (fixed->dwFileType != VFT_APP) fail(file, "file type", "VFT_APP", std::to_string(fixed->dwFileType));
  }

  // The shell picks the string block by the language and code page listed
  // here; it must name the block the strings are in.
  if (!::VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", &value, &length) || length < 4) {
    fail(file, "translation", "0409 04B0", "<missing>");
  } else {
    const auto* pair = static_cast<const WORD*>(value);
    if (pair[0] != 0x0409 || pair[1] != 1200)
      fail(file, "translation", "0409 04B0", std::to_string(pair[0]) + " " + std::to_string(pair[1]));
  }

  std::string original_filename = to_utf8(output_name) + ".exe";
  check_string(file, block, L"CompanyName", expected.company_name.c_str());
  check_string(file, block, L"FileDescription", expected.file_description.c_str());
  check_string(file, block, L"FileVersion", expected.file_version.c_str());
  check_string(file, block, L"InternalName", to_utf8(output_name).c_str());
  check_string(file, block, L"LegalCopyright", expected.copyright.c_str());
  check_string(file, block, L"OriginalFilename", original_filename.c_str());
  check_string(file, block, L"ProductName", expected.product_name.c_str());
  check_string(file, block, L"ProductVersion", expected.product_version.c_str());
}

// Reads `key=value` lines (LF or CR LF) into `expected`; false, with a
// message, when the file cannot be read or a key is missing or unknown.
bool read_expectations(const std::wstring& path, expected_version& expected) {
  std::ifstream in(path.c_str(), std::ios::binary);
  if (!in) {
    std::printf("cannot read %s\n", to_utf8(path).c_str());
    return false;
  }
  std::map<std::string, std::string*> fields = {
      {"file-version", &expected.file_version},     {"product-version", &expected.product_version},
      {"product-name", &expected.product_name},     {"file-description", &expected.file_description},
      {"company-name", &expected.company_name},     {"copyright", &expected.copyright}};
  std::map<std::string, bool> seen;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    std::size_t equals = line.find('=');
    auto field = fields.find(line.substr(0, equals));
    if (equals == std::string::npos || field == fields.end()) {
      std::printf("%s: unknown line \"%s\"\n", to_utf8(path).c_str(), line.c_str());
      return false;
    }
    *field->second = line.substr(equals + 1);
    seen[field->first] = true;
  }
  for (const auto& field : fields) {
    if (!seen[field.first]) {
      std::printf("%s: no %s\n", to_utf8(path).c_str(), field.first.c_str());
      return false;
    }
  }
  return true;
}

// The file name without its directory and its last extension.
std::wstring stem(const std::wstring& path) {
  std::size_t slash = path.find_last_of(L"\\/");
  std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
  std::size_t dot = name.find_last_of(L'.');
  return dot == std::wstring::npos ? name : name.substr(0, dot);
}

}  // namespace

int main() {
  // Arguments are read as UTF-16, so that any file name arrives whole.
  int argc = 0;
  LPWSTR* argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  expected_version expected;
  if (argv == nullptr || argc != 3 || !read_expectations(argv[2], expected)) {
    std::printf("usage: version_info_check FILE.exe EXPECTED.txt\n");
    return 255;
  }
  check_executable(argv[1], stem(argv[1]), expected);
  ::LocalFree(argv);
  std::printf("%d mismatch(es)\n", mismatches);
  return mismatches;
}
