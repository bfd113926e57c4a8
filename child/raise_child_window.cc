#include "child/raise_child_window.h"

#include <windows.h>

namespace {

// Called for each top-level window in Z order; stops the walk at the first
// window of the process whose id travels in `wanted`.
BOOL CALLBACK raise_if_owned(HWND window, LPARAM wanted) {
  DWORD owner = 0;
  ::GetWindowThreadProcessId(window, &owner);
  if (static_cast<LPARAM>(static_cast<std::uintptr_t>(owner)) != wanted) return TRUE;
  // Only the Z order changes; the result does not matter to the launch.
  ::SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  return FALSE;
}

}  // namespace

void raise_child_window(std::uint32_t process_id) {
  // The id is zero-extended into the pointer-sized value; EnumWindows's
  // result is FALSE both when the walk was stopped and on failure.
  ::EnumWindows(raise_if_owned, static_cast<LPARAM>(static_cast<std::uintptr_t>(process_id)));
}
