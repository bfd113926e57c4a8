#include "launch/failure_dialog.h"

#include "common/code_page.h"
#include "common/launch_error.h"
#include "launch/invocation.h"
#include "formats/version_resource.h"

bool standard_handle_usable(DWORD which) {
  HANDLE handle = ::GetStdHandle(which);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
  DWORD type = ::GetFileType(handle);
  return type == FILE_TYPE_DISK || type == FILE_TYPE_PIPE || type == FILE_TYPE_CHAR;
}

namespace {

// ProductName from the version resource, read in place: the resource is
// part of the mapped image, so no copy and no version.dll import is needed.
std::wstring version_product_name() {
  HRSRC found = ::FindResourceW(nullptr, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(16));  // VS_VERSION_INFO, RT_VERSION
  if (found == nullptr) return std::wstring();
  DWORD size = ::SizeofResource(nullptr, found);
  HGLOBAL loaded = ::LoadResource(nullptr, found);
  if (loaded == nullptr) return std::wstring();
  const auto* bytes = static_cast<const unsigned char*>(::LockResource(loaded));
  if (bytes == nullptr) return std::wstring();
  return version_string(bytes, size, L"ProductName");
}

// Appends a status the way people quote it: crash codes (0xC0000005, ...)
// in hexadecimal, everything else in decimal. std::to_wstring would pull
// the C runtime's formatted output into the executable.
void append_status(std::wstring& text, std::uint32_t value) {
  // Built backwards in a small array and appended once: appending character
  // by character inlines a growth check per character.
  wchar_t digits[10];
  wchar_t* first = digits + 10;
  const bool hexadecimal = value >= 0x10000000u;
  const std::uint32_t base = hexadecimal ? 16 : 10;
  do {
    *--first = L"0123456789ABCDEF"[value % base];
    value /= base;
  } while (value != 0);
  if (hexadecimal) text += L"0x";
  text.append(first, digits + 10);
}

}  // namespace

std::wstring product_name() {
  std::wstring name = version_product_name();
  if (!name.empty()) return name;
  std::wstring path;
  try {
    path = module_file_name();
  } catch (const launch_error&) {
    // The box still needs a title; the fallback below gives one.
  }
  path.erase(0, path.find_last_of(L"\\/") + 1);
  if (path.empty()) path = L"Launcher";
  return path;
}

std::wstring launcher_failure_message(const std::wstring& product, const std::wstring& report) {
  std::wstring text = product;
  text += L" could not start.\n\n";
  text += report;
  return text;
}

std::wstring application_failure_message(const std::wstring& product, std::uint32_t status,
                                         const std::string& last_output,
                                         const std::vector<std::wstring>& added_flags_files) {
  std::wstring text = product;
  text += L" ended unexpectedly (exit status ";
  append_status(text, status);
  if (last_output.empty()) {
    text += L").\n\nIt wrote nothing before it ended.";
  } else {
    text += L").\n\nThe last lines it wrote:\n\n";
    text += widen_lossy(last_output);
  }
  // A wrong option in any of them stops the runtime alike; the later files
  // are the ones an administrator or the user may have edited.
  if (!added_flags_files.empty()) {
    text += L"\n\nWhat to check: the runtime's options, read in this order from flags.txt in the "
            L"application's folder";
    for (const std::wstring& file : added_flags_files) {
      text += L", then ";
      text += file;
    }
    text += L'.';
  }
  return text;
}

bool failure_dialog_answerable() {
  if (::GetSystemMetrics(SM_SHUTTINGDOWN) != 0) return false;
  // Not owned: the process's window station handle must not be closed.
  HWINSTA station = ::GetProcessWindowStation();
  if (station == nullptr) return false;
  USEROBJECTFLAGS flags{};
  DWORD needed = 0;
  if (!::GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, &needed)) return false;
  return (flags.dwFlags & WSF_VISIBLE) != 0;
}

void show_failure_dialog(const std::wstring& title, const std::wstring& text) {
  // MB_SETFOREGROUND: the launcher has no window of its own, so the box
  // would otherwise open behind whatever the user was looking at.
  ::MessageBoxW(nullptr, text.c_str(), title.c_str(), MB_ICONERROR | MB_OK | MB_SETFOREGROUND);
}
