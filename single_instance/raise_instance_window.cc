/*
 * Snapshots the started processes, grants each the right to take the foreground, then walks the
 * top-level windows until the callback finds one to raise.
 */
#include "single_instance/raise_instance_window.h"

#include <windows.h>

#include "single_instance/started_processes.h"

namespace {

BOOL CALLBACK raise_if_started(HWND window, LPARAM parameter) {
  const auto& found = *reinterpret_cast<const started_processes*>(parameter);
  DWORD owner = 0;
  ::GetWindowThreadProcessId(window, &owner);
  bool ours = false;
  for (DWORD i = 0; i < found.count; ++i) ours = ours || found.ids[i] == owner;
  // Returning TRUE goes on to the next window; an owned window, such as a dialog, is passed over.
  if (!ours || !::IsWindowVisible(window) || ::GetWindow(window, GW_OWNER) != nullptr) return TRUE;
  // Results ignored: a window that stays behind loses the user nothing.
  if (::IsIconic(window)) ::ShowWindow(window, SW_RESTORE);
  ::SetForegroundWindow(window);
  return FALSE;
}

}  // namespace

void raise_instance_window() {
  started_processes found;
  find_started_processes(found);
  for (DWORD i = 0; i < found.count; ++i) ::AllowSetForegroundWindow(found.ids[i]);
  // EnumWindows runs its callbacks before it returns, so passing the address of a local is enough.
  if (found.count != 0) ::EnumWindows(raise_if_started, reinterpret_cast<LPARAM>(&found));
}
