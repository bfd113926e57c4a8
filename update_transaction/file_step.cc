#include "update_transaction/file_step.h"

#include <windows.h>

namespace {

// Steps still allowed before the kill; 0 means unarmed. The launcher's one
// thread is the only one that updates files.
std::uint32_t steps_before_kill = 0;

}  // namespace

void file_step() {
  if (steps_before_kill == 0) return;
  if (--steps_before_kill == 0) {
    // TerminateProcess runs no destructor, flushes no buffer and closes
    // handles only as the system does for a killed process.
    ::TerminateProcess(::GetCurrentProcess(), kill_point_status);
    for (;;) ::Sleep(INFINITE);  // the termination may complete after the call returns
  }
}

void arm_kill_point(std::uint32_t k) { steps_before_kill = k; }
