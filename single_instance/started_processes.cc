/*
 * Finds direct children by comparing each process's parent id with this process's own;
 * grandchildren do not match, and children past the sixteenth are left out.
 */
#include "single_instance/started_processes.h"

#include <tlhelp32.h>

#include "common/unique_handle.h"

// Appends at found.count without resetting it, so callers pass a new object.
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

bool is_started_process(DWORD id) {
  started_processes found;
  find_started_processes(found);
  for (DWORD i = 0; i < found.count; ++i)
    if (found.ids[i] == id) return true;
  return false;
}
