#include "single_instance/raise_instance_window.h"

#include <windows.h>
#include <tlhelp32.h>

#include <vector>

#include "common/unique_handle.h"

namespace {

// The ids of the processes whose parent is this launcher: the runtime.
std::vector<DWORD> started_processes() {
  std::vector<DWORD> ids;
  unique_handle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot.valid()) return ids;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  const DWORD self = ::GetCurrentProcessId();
  for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more; more = ::Process32NextW(snapshot.get(), &entry))
    if (entry.th32ParentProcessID == self) ids.push_back(entry.th32ProcessID);
  return ids;
}

BOOL CALLBACK raise_if_started(HWND window, LPARAM parameter) {
  const auto& ids = *reinterpret_cast<const std::vector<DWORD>*>(parameter);
  DWORD owner = 0;
  ::GetWindowThreadProcessId(window, &owner);
  bool ours = false;
  for (DWORD id : ids) ours = ours || id == owner;
  if (!ours || !::IsWindowVisible(window) || ::GetWindow(window, GW_OWNER) != nullptr) return TRUE;
  // Results ignored: a window that stays behind loses the user nothing.
  if (::IsIconic(window)) ::ShowWindow(window, SW_RESTORE);
  ::SetForegroundWindow(window);
  return FALSE;
}

}  // namespace

void raise_instance_window() {
  const std::vector<DWORD> ids = started_processes();
  for (DWORD id : ids) ::AllowSetForegroundWindow(id);
  if (!ids.empty()) ::EnumWindows(raise_if_started, reinterpret_cast<LPARAM>(&ids));
}
