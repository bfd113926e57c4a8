#include "file_handles/retry.h"

#include <windows.h>

namespace {

// A holder that lets go within milliseconds is met almost at once; one that
// keeps the file for seconds is asked a few times a second.
constexpr DWORD first_pause_ms = 10;
constexpr DWORD longest_pause_ms = 250;

bool settled(const attempt_result& result) { return result.code == 0 || !result.transient; }

// Milliseconds since `start`, by the performance counter: it does not wrap,
// is unaffected by changes of the system time, and has a far finer step
// than the tick count's 16 ms. QueryPerformanceCounter cannot fail on the
// systems the launcher runs on (Windows XP and later), so its result is
// not checked.
std::uint64_t milliseconds_since(const LARGE_INTEGER& start) {
  LARGE_INTEGER now, frequency;
  ::QueryPerformanceCounter(&now);
  ::QueryPerformanceFrequency(&frequency);
  return static_cast<std::uint64_t>(now.QuadPart - start.QuadPart) * 1000 /
         static_cast<std::uint64_t>(frequency.QuadPart);
}

// The time since the first failure, for the report: a pause has been taken
// when this is asked, so it is never 0.
std::uint32_t waited_since(const LARGE_INTEGER& first_failure) {
  const std::uint64_t waited = milliseconds_since(first_failure);
  return waited < 1 ? 1 : static_cast<std::uint32_t>(waited);
}

}  // namespace

retry_result retry_transient(function_ref<attempt_result()> attempt, std::uint32_t bound_ms) {
  attempt_result result = attempt();
  if (settled(result)) return {result.code, 0};

  LARGE_INTEGER first_failure;
  ::QueryPerformanceCounter(&first_failure);
  bool paused = false;
  DWORD pause = first_pause_ms;
  for (;;) {
    const std::uint64_t waited = milliseconds_since(first_failure);
    if (waited >= bound_ms) return {result.code, paused ? waited_since(first_failure) : 0};
    const auto left = static_cast<DWORD>(bound_ms - waited);
    ::Sleep(pause < left ? pause : left);
    paused = true;
    pause = pause * 2 < longest_pause_ms ? pause * 2 : longest_pause_ms;
    result = attempt();
    if (settled(result)) return {result.code, waited_since(first_failure)};
  }
}
