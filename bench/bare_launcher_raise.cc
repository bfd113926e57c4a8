// The start-up baseline with the window raise the launcher must make: the
// bare launcher plus one EnumWindows walk for the child's process id, right
// after CreateProcessA, as child/raise_child_window.cc does. The walk loads
// user32 into the process; under Wine that is a cost of its own, in time
// and in memory, and this program shows how much of the launcher's gap to
// the bare launcher it is.
//   bench_bare_launcher_raise.exe [--relay] <child command line>
#include <cstring>

#include "bench/bare_child.h"

namespace {

BOOL CALLBACK raise_first(HWND window, LPARAM process_id) {
  DWORD owner = 0;
  ::GetWindowThreadProcessId(window, &owner);
  if (owner != static_cast<DWORD>(process_id)) return TRUE;
  ::SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  return FALSE;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  char* command = skip_tokens(::GetCommandLineA(), 1);
  bool relay = std::strncmp(command, "--relay ", 8) == 0;
  if (relay) command = skip_tokens(command, 1);
  bare_child child;
  DWORD process_id = 0;
  if (!start_bare_child(command, child, &process_id)) return 1;
  ::EnumWindows(raise_first, static_cast<LPARAM>(process_id));
  if (relay) relay_bare(child.read_end);
  return static_cast<int>(wait_bare_child(child));
}
