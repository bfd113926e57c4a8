#pragma once

#include <cstdint>
#include "common/function_ref.h"

// Retrying the file steps that another process can block for a moment.
// Virus scanners, the search indexer and sync clients open new and replaced
// files briefly, and a process that has just ended may still be releasing
// its files; the platform then reports the file as in use for that moment.

// How long one step (one move, one deletion) keeps retrying in total before
// its failure stands.
constexpr std::uint32_t transient_retry_bound_ms = 10000;

// What one attempt gave: the system error code (0 when it succeeded) and
// whether that failure can be momentary, so that trying again may succeed.
struct attempt_result {
  std::uint32_t code = 0;
  bool transient = false;
};

// The last attempt's code (0 on success) and how long the retries waited
// from the first failure on, in milliseconds: 0 exactly when no pause was
// taken, and at least 1 once one was, however short the wait came out.
struct retry_result {
  std::uint32_t code = 0;
  std::uint32_t waited_ms = 0;
};

// Runs `attempt` once and, while it fails with a transient failure, again
// after a short pause that grows with each try, until it succeeds, fails
// otherwise, or `bound_ms` have passed since the first failure. A first
// attempt that succeeds or fails for good returns at once, without a pause.
retry_result retry_transient(function_ref<attempt_result()> attempt,
                             std::uint32_t bound_ms = transient_retry_bound_ms);
