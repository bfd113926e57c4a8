#pragma once

// The driver's comparisons, one file each. Each one measures first, with
// the checks of every run made as it ends (checks.h), and returns its raw
// samples; its report turns them into ratios and prints them. The two
// sides of a comparison run in alternation (A B A B ...), so that a slow
// phase of the machine falls on both.

#include <cstdint>
#include <optional>
#include <vector>

#include "bench/driver/setup.h"
#include "bench/driver/timed_run.h"
#include "bench/merge_fixture.h"

// ---- size.cc: the launcher's file size --------------------------------------

// Its size in bytes; nothing, with a failed check, when it cannot be read.
std::optional<std::uint64_t> measure_size(const bench_setup& setup);
void report_size(const bench_setup& setup, std::uint64_t bytes);

// ---- start_up.cc: whole-process wall time of a child that exits at once ----

// Seconds per run, one entry per alternation: the launcher, the bare
// launcher, and the bare launcher with the window raise.
struct start_up_samples {
  std::vector<double> launcher, bare, raise;
};
start_up_samples measure_start_up(const bench_setup& setup);
void report_start_up(const start_up_samples& samples);

// ---- relay.cc: throughput of a child's output, to a file and to a pipe -----

// The runs of one destination, one entry per alternation: the launcher,
// the bare relay, and the bare relay with the window raise.
struct relay_runs {
  std::vector<run_result> launcher, bare, raise;
};
struct relay_samples {
  std::uint64_t mebibytes = 0;
  relay_runs to_file, to_pipe;
};
relay_samples measure_relay(const bench_setup& setup);
void report_relay(const relay_samples& samples);

// ---- memory.cc: peak working set, sampled during the relay runs ------------

void report_memory(const relay_samples& samples);

// ---- update.cc: a whole update cycle, and the merge alone ------------------

// Seconds per whole cycle (child exits 69, merge, child exits 0), one entry
// per alternation and side: with an empty staging directory, the large
// staged tree and the small one. The merge alone is a cycle less the empty
// one.
struct update_samples {
  tree_shape large{0, 0, 0};
  tree_shape small{0, 0, 0};
  std::vector<double> launcher_empty, bare_empty, launcher_large, bare_large, launcher_small, bare_small;
};
update_samples measure_update(const bench_setup& setup);
void report_update(const update_samples& samples);
