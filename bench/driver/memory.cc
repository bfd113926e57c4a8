/*
 * Turns the peak working sets recorded during the relay runs into ratios, pooling the file and
 * pipe destinations into one set of samples. It measures nothing itself and works from the result
 * of measure_relay.
 */
#include <cstdio>

#include "bench/driver/comparisons.h"
#include "bench/driver/report.h"
#include "bench/timing.h"

// Only the alternations in which all three sides' peaks were sampled count;
// the relay's report notes the others.
void report_memory(const relay_samples& samples) {
  std::vector<double> launcher, bare, raise;  // KiB
  for (const relay_runs* runs : {&samples.to_file, &samples.to_pipe}) {
    for (std::size_t i = 0; i < runs->launcher.size(); ++i) {
      const SIZE_T a = runs->launcher[i].peak_working_set;
      const SIZE_T b = runs->bare[i].peak_working_set;
      const SIZE_T c = runs->raise[i].peak_working_set;
      // A zero stands for a peak that was not sampled. Dropping the whole alternation keeps the
      // three vectors aligned by index, which ratios_of relies on.
      if (a == 0 || b == 0 || c == 0) continue;
      launcher.push_back(static_cast<double>(a) / 1024);
      bare.push_back(static_cast<double>(b) / 1024);
      raise.push_back(static_cast<double>(c) / 1024);
    }
  }
  // Without one complete alternation there is no median or minimum to print.
  if (launcher.empty()) return;
  print_ratio("peak working set", "launcher / bare relay", ratios_of(launcher, bare), "<= 1.1");
  print_ratio("", "launcher / bare relay + window raise", ratios_of(launcher, raise), "");
  std::printf("%-22s launcher %.0f KiB, bare relay %.0f KiB, bare + window raise %.0f KiB (medians)\n", "",
              median(launcher), median(bare), median(raise));
}
