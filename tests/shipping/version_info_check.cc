// Proves that each built launcher executable carries the version resource
// the build was configured with: every string Explorer's Properties dialog
// shows, and the binary file and product versions, read back through the
// same calls the shell uses (GetFileVersionInfoW, VerQueryValueW).
//
// A plain program rather than a GoogleTest one, so that the reproducible
// build check can build and run it in its own fresh build directories. The
// expected values arrive as UTF-8 compile definitions, the output names of
// the executables (without .exe) too; the executables are looked for in
// this program's directory. Prints every mismatch; the status is their
// number.
#include <windows.h>

#include <cstdint>
#include <cstdio>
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

std::wstring own_directory() {
  std::vector<wchar_t> buffer(32768);
  DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  std::wstring path(buffer.data(), length);
  return path.substr(0, path.find_last_of(L'\\'));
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

void check_executable(const std::wstring& output_name) {
  std::wstring file = own_directory() + L"\\" + output_name + L".exe";
  DWORD ignored = 0;
  DWORD size = ::GetFileVersionInfoSizeW(file.c_str(), &ignored);
  if (size == 0) {
    fail(file, "version resource", "present", "error " + std::to_string(::GetLastError()));
    return;
  }
  std::vector<char> block(size);
  if (!::GetFileVersionInfoW(file.c_str(), 0, size, block.data())) {
    fail(file, "version resource", "readable", "error " + std::to_string(::GetLastError()));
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
    if (file_version != version_numbers(EXPECT_FILE_VERSION))
      fail(file, "binary file version", hex(version_numbers(EXPECT_FILE_VERSION)), hex(file_version));
    if (product_version != version_numbers(EXPECT_PRODUCT_VERSION))
      fail(file, "binary product version", hex(version_numbers(EXPECT_PRODUCT_VERSION)), hex(product_version));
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
  check_string(file, block, L"CompanyName", EXPECT_COMPANY_NAME);
  check_string(file, block, L"FileDescription", EXPECT_FILE_DESCRIPTION);
  check_string(file, block, L"FileVersion", EXPECT_FILE_VERSION);
  check_string(file, block, L"InternalName", to_utf8(output_name).c_str());
  check_string(file, block, L"LegalCopyright", EXPECT_COPYRIGHT);
  check_string(file, block, L"OriginalFilename", original_filename.c_str());
  check_string(file, block, L"ProductName", EXPECT_PRODUCT_NAME);
  check_string(file, block, L"ProductVersion", EXPECT_PRODUCT_VERSION);
}

}  // namespace

int main() {
  // The output names come in UTF-8 too, not through the ANSI command line.
  check_executable(from_utf8(EXPECT_OUTPUT_NAME));
#ifdef EXPECT_CONSOLE_OUTPUT_NAME
  check_executable(from_utf8(EXPECT_CONSOLE_OUTPUT_NAME));
#endif
  std::printf("%d mismatch(es)\n", mismatches);
  return mismatches;
}
