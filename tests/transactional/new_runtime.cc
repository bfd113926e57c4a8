// The runtime of an update, for tests where two launchers' applications run
// at once: staged as runtime\bin\java.exe, it prints "new runtime" and then
// the bytes of app.jar and lib\a.jar of its installation (two levels above
// its own folder), each followed by an LF, and exits with 0; a file it
// cannot read prints as "(missing)". It writes no file, so any number of it
// may run side by side, which the stand-in, counting its runs in a file,
// cannot.
#include <windows.h>

#include <string>

namespace {

std::wstring parent_of(const std::wstring& path) { return path.substr(0, path.find_last_of(L"\\/")); }

std::string read_or_missing(const std::wstring& path) {
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "(missing)";
  std::string bytes;
  char chunk[4096];
  DWORD got = 0;
  while (::ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) bytes.append(chunk, got);
  ::CloseHandle(file);
  return bytes;
}

}  // namespace

int main() {
  std::wstring self(32768, L'\0');
  self.resize(::GetModuleFileNameW(nullptr, &self[0], static_cast<DWORD>(self.size())));
  const std::wstring base = parent_of(parent_of(parent_of(self)));
  const std::string text = "new runtime\n" + read_or_missing(base + L"\\app.jar") + "\n" +
                           read_or_missing(base + L"\\lib\\a.jar") + "\n";
  DWORD written = 0;
  ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  return 0;
}
