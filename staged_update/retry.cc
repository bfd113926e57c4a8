#include "staged_update/retry.h"

#include <windows.h>

namespace {

// A holder that lets go within milliseconds is met almost at once; one that
// keeps the file for seconds is asked a few times a second.
constexpr DWORD first_pause_ms = 10;
constexpr DWORD longest_pause_ms = 250;

bool settled(const attempt_result& result) { return result.code == 0 || !result.transient; }

}  // namespace

retry_result retry_transient(const std::function<attempt_result()>& attempt, std::uint32_t bound_ms) {
  attempt_result result = attempt();
  if (settled(result)) return {result.code, 0};

  // GetTickCount64 does not wrap and is unaffected by changes of the clock.
  const ULONGLONG first_failure = ::GetTickCount64();
  DWORD pause = first_pause_ms;
  for (;;) {
    const ULONGLONG waited = ::GetTickCount64() - first_failure;
    if (waited >= bound_ms) return {result.code, static_cast<std::uint32_t>(waited)};
    ::Sleep(static_cast<DWORD>(pause < bound_ms - waited ? pause : bound_ms - waited));
    pause = pause * 2 < longest_pause_ms ? pause * 2 : longest_pause_ms;
    result = attempt();
    if (settled(result)) return {result.code, static_cast<std::uint32_t>(::GetTickCount64() - first_failure)};
  }
}
