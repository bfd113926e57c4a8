/*
 * Times a child that exits at once, started by the launcher and by two bare programs, to show what
 * each adds to a process start. One layout serves all the runs, and their output goes to the null
 * device handle from the setup.
 */
#include <cstdio>

#include "bench/driver/checks.h"
#include "bench/driver/comparisons.h"
#include "bench/driver/report.h"
#include "bench/timing.h"

start_up_samples measure_start_up(const bench_setup& setup) {
  const std::wstring base = setup.work + L"\\start-up";
  make_layout(setup, base, "--exit");
  const std::wstring launcher = launcher_command(setup, base);
  const std::wstring bare = bare_command(setup, L"bench_bare_launcher.exe", child_command(base, "--exit"));
  const std::wstring raise = bare_command(setup, L"bench_bare_launcher_raise.exe", child_command(base, "--exit"));
  run_timed(launcher, setup.null_output, false);  // warm the file cache
  run_timed(bare, setup.null_output, false);
  run_timed(raise, setup.null_output, false);

  start_up_samples samples;
  // The default of 5 rounds gives 20 alternations.
  const int runs = setup.opts.smoke ? 1 : setup.opts.rounds * 4;
  for (int i = 0; i < runs; ++i) {
    run_result a = run_timed(launcher, setup.null_output, false);
    run_result b = run_timed(bare, setup.null_output, false);
    run_result c = run_timed(raise, setup.null_output, false);
    // A bad status is counted as a failure, but the times are still stored, so the three vectors
    // keep equal lengths for ratios_of.
    check_statuses("start-up", a.status, b.status, c.status);
    samples.launcher.push_back(a.seconds);
    samples.bare.push_back(b.seconds);
    samples.raise.push_back(c.seconds);
  }
  return samples;
}

void report_start_up(const start_up_samples& samples) {
  print_ratio("start-up", "launcher / bare wall time", ratios_of(samples.launcher, samples.bare), "<= 1.05");
  // Both sides here are bare programs, so the launcher plays no part in this ratio: 22 ms against
  // 20 ms gives 1.1, a tenth more for the window raise.
  print_ratio("", "bare + window raise / bare", ratios_of(samples.raise, samples.bare),
              "(the platform's cost of EnumWindows)");
  print_ratio("", "launcher / bare + window raise", ratios_of(samples.launcher, samples.raise), "");
  std::printf("%-22s launcher %.1f ms, bare launcher %.1f ms, bare + window raise %.1f ms (medians)\n", "",
              median(samples.launcher) * 1000, median(samples.bare) * 1000, median(samples.raise) * 1000);
}
