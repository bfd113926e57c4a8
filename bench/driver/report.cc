/*
 * Pairs samples by index and prints the spread of their ratios. The goal is text for the reader
 * and is not compared with anything.
 */
#include "bench/driver/report.h"

#include <algorithm>
#include <cstdio>

#include "bench/timing.h"

// Needs at least one ratio, since the results of min_element and max_element are dereferenced.
void print_ratio(const char* name, const char* what, const std::vector<double>& ratios, const char* goal) {
  std::printf("%-22s %-32s median %.3f  min %.3f  max %.3f  (%zu runs each)  goal %s\n", name, what,
              median(ratios), *std::min_element(ratios.begin(), ratios.end()),
              *std::max_element(ratios.begin(), ratios.end()), ratios.size(), goal);
  std::fflush(stdout);
}

std::vector<double> ratios_of(const std::vector<double>& numerators, const std::vector<double>& denominators) {
  std::vector<double> ratios;
  for (std::size_t i = 0; i < numerators.size(); ++i) ratios.push_back(numerators[i] / denominators[i]);
  return ratios;
}
