#include "single_instance/raise_instance_window.h"

#include <windows.h>
#include <tlhelp32.h>

#include "common/unique_handle.h"

namespace {

// The processes whose parent is this launcher: the runtime, one at a time,
// and a few that an earlier run left behind at most.
struct started_processes {
  DWORD ids[16];
  DWORD count = 0;
};

void find_started_processes(started_processes& found) {
  unique_handle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot.valid()) return;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  const DWORD self = ::GetCurrentProcessId();
  for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more && found.count < 16;
       more = ::Process32NextW(snapshot.get(), &entry))
    if (entry.th32ParentProcessID == self) found.ids[found.count++] = entry.th32ProcessID;
}

BOOL CALLBACK raise_if_started(HWND window, LPARAM parameter) {
  const auto& found = *reinterpret_cast<const started_processes*>(parameter);
  DWORD owner = 0;
  ::GetWindowThreadProcessId(window, &owner);
  bool ours = false;
  for (DWORD i = 0; i < found.count; ++i) ours = ours || found.ids[i] == owner;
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
  if (found.count != 0) ::EnumWindows(raise_if_started, reinterpret_cast<LPARAM>(&found));
}
