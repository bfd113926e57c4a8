#pragma once
// The processes this launcher started that still run: the runtime, and at
// most a few that an earlier run left behind. Found by their parent process
// id in a snapshot of the system's processes.

#include <windows.h>

struct started_processes {
  DWORD ids[16];
  DWORD count = 0;
};

// Fills `found` (empty when no snapshot can be taken).
void find_started_processes(started_processes& found);

// Whether the process `id` is one this launcher started.
bool is_started_process(DWORD id);
