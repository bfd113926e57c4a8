// Runs a command line and prints its full 32-bit exit status, which
// `wine program.exe` cannot show (its unix status keeps only the low 8
// bits). Usage: show_status COMMAND-LINE... ; everything after the first
// token of this program's own command line is run as given (CreateProcessA),
// with this program's standard handles. Prints "exit status N (0xHHHHHHHH)"
// on a line of its own to standard error once the program has ended, and
// exits with the same status.
#include <windows.h>

#include <cstdio>

namespace {

// The rest of the command line after the first token, scanned as the
// C runtime does: quotes toggle, the token ends at a space or tab outside
// quotes, and the blanks after it are skipped.
char* rest_of_command_line(char* line) {
  bool quoting = false;
  for (; *line != '\0'; ++line) {
    if (*line == '"') quoting = !quoting;
    else if (!quoting && (*line == ' ' || *line == '\t')) break;
  }
  while (*line == ' ' || *line == '\t') ++line;
  return line;
}

}  // namespace

int main() {
  char* command = rest_of_command_line(::GetCommandLineA());
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  if (*command == '\0' ||
      !::CreateProcessA(nullptr, command, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &child)) {
    std::fprintf(stderr, "show_status: cannot start [%s], error %lu\n", command, ::GetLastError());
    return 1;
  }
  ::CloseHandle(child.hThread);
  DWORD status = 1;
  if (::WaitForSingleObject(child.hProcess, INFINITE) != WAIT_OBJECT_0 || !::GetExitCodeProcess(child.hProcess, &status))
    std::fprintf(stderr, "show_status: cannot read the exit status, error %lu\n", ::GetLastError());
  else
    std::fprintf(stderr, "exit status %lu (0x%08lX)\n", status, status);
  ::CloseHandle(child.hProcess);
  return static_cast<int>(status);
}
