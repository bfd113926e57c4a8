#include "file_handles/retry.h"

#include <windows.h>

#include <chrono>

namespace {

// A holder that lets go within milliseconds is met almost at once; one that
// keeps the file for seconds is asked a few times a second.
constexpr DWORD first_pause_ms = 10;
constexpr DWORD longest_pause_ms = 250;

bool settled(const attempt_result& result) { return result.code == 0 || !result.transient; }

// The time since the first failure, for the report: a pause has been taken
// when this is asked, so it is never 0 (the tick count's 16 ms steps could
// make it so), and it is measured by the steady clock at its full
// resolution.
std::uint32_t waited_since(std::chrono::steady_clock::time_point first_failure) {
  auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - first_failure);
  return waited.count() < 1 ? 1 : static_cast<std::uint32_t>(waited.count());
}

}  // namespace

retry_result retry_transient(const std::function<attempt_result()>& attempt, std::uint32_t bound_ms) {
  attempt_result result = attempt();
  if (settled(result)) return {result.code, 0};

  // The steady clock does not wrap and is unaffected by changes of the
  // system time.
  const auto first_failure = std::chrono::steady_clock::now();
  bool paused = false;
  DWORD pause = first_pause_ms;
  for (;;) {
    const auto waited = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - first_failure).count());
    if (waited >= bound_ms) return {result.code, paused ? waited_since(first_failure) : 0};
    const auto left = static_cast<DWORD>(bound_ms - waited);
    ::Sleep(pause < left ? pause : left);
    paused = true;
    pause = pause * 2 < longest_pause_ms ? pause * 2 : longest_pause_ms;
    result = attempt();
    if (settled(result)) return {result.code, waited_since(first_failure)};
  }
}
