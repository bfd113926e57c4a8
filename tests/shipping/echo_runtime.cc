// A tiny stand-in for the Java runtime, copied by the shipping tests to
// <install>\runtime\bin\java.exe. Each run writes to standard output the
// line "command line: " and its exact command line, then "generation: " and
// the content of "generation.txt" in the base directory, then two lines to
// standard output and two to standard error, alternating, each with one
// WriteFile so that their order on a joined pipe is fixed. It exits with
// the status that "-Dstatus=N" on its command line names (decimal or 0x
// hex; 0 without it). With "-Dstage=1" it first requests an update once:
// while "generation.txt" does not hold "2", it stages
// update\generation.txt holding "2" and exits with 69.
#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

void write(DWORD which, const std::string& text) {
  DWORD written = 0;
  ::WriteFile(::GetStdHandle(which), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

// <base>\runtime\bin\java.exe: the base directory is three levels up.
std::wstring base_directory() {
  std::vector<wchar_t> buffer(32768);
  DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  std::wstring path(buffer.data(), length);
  for (int level = 0; level < 3; ++level) path = path.substr(0, path.find_last_of(L'\\'));
  return path;
}

std::string read_text(const std::wstring& path) {
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "<none>";
  char buffer[256];
  DWORD length = 0;
  std::string text;
  if (::ReadFile(file, buffer, sizeof buffer, &length, nullptr)) text.assign(buffer, length);
  ::CloseHandle(file);
  return text;
}

bool write_text(const std::wstring& path, const std::string& text) {
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  bool ok = ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) != 0;
  return ::CloseHandle(file) != 0 && ok;
}

}  // namespace

int main() {
  std::string command_line = ::GetCommandLineA();
  std::wstring base = base_directory();
  std::string generation = read_text(base + L"\\generation.txt");
  write(STD_OUTPUT_HANDLE, "command line: " + command_line + "\n");
  write(STD_OUTPUT_HANDLE, "generation: " + generation + "\n");
  write(STD_OUTPUT_HANDLE, "out 1\n");
  write(STD_ERROR_HANDLE, "err 1\n");
  write(STD_OUTPUT_HANDLE, "out 2\n");
  write(STD_ERROR_HANDLE, "err 2\n");

  if (command_line.find(" -Dstage=1 ") != std::string::npos && generation != "2") {
    ::CreateDirectoryW((base + L"\\update").c_str(), nullptr);
    if (!write_text(base + L"\\update\\generation.txt", "2")) ::ExitProcess(0xBAD);
    ::ExitProcess(69);
  }
  std::size_t status_at = command_line.find(" -Dstatus=");
  UINT status = 0;
  if (status_at != std::string::npos)
    status = static_cast<UINT>(std::strtoul(command_line.c_str() + status_at + 10, nullptr, 0));
  ::ExitProcess(status);
}
