// A parent for the launcher in tests that depend on the console the
// launcher's parent has: `stand_in_parent console|no-console COMMAND...`
// first checks that this process has a console (the test started it with
// CREATE_NO_WINDOW, which gives a console without a window) or has none
// (DETACHED_PROCESS, as Explorer and other GUI programs start one), then
// starts COMMAND (the rest of its command line, unchanged) with its own
// standard handles passed on and handle inheritance on, waits for it and
// ends with its exit status. A console state other than the one asked for
// ends it with 0xC0C0, a failed start with 0xBAD.
#include <windows.h>

#include <cwchar>
#include <string>

namespace {

// Whether this process has a console: only then does CONIN$ open.
bool has_console() {
  HANDLE input = ::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
  if (input == INVALID_HANDLE_VALUE) return false;
  ::CloseHandle(input);
  return true;
}

// The command line after the first `skip` arguments and the blanks after
// them (no argument here holds quotes or blanks but the program's path).
const wchar_t* after_arguments(const wchar_t* line, int skip) {
  for (int i = 0; i < skip; ++i) {
    bool quoted = false;
    for (; *line != L'\0' && (quoted || (*line != L' ' && *line != L'\t')); ++line)
      if (*line == L'"') quoted = !quoted;
    while (*line == L' ' || *line == L'\t') ++line;
  }
  return line;
}

}  // namespace

int main() {
  const wchar_t* line = ::GetCommandLineW();
  const wchar_t* mode = after_arguments(line, 1);
  bool want_console = std::wcsncmp(mode, L"console ", 8) == 0;
  if (want_console != has_console()) return 0xC0C0;
  std::wstring command = after_arguments(line, 2);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION child{};
  if (!::CreateProcessW(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &child))
    return 0xBAD;
  ::CloseHandle(child.hThread);
  DWORD status = 0xBAD;
  if (::WaitForSingleObject(child.hProcess, INFINITE) != WAIT_OBJECT_0 ||
      !::GetExitCodeProcess(child.hProcess, &status))
    status = 0xBAD;
  ::CloseHandle(child.hProcess);
  return static_cast<int>(status);
}
