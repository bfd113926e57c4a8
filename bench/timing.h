#pragma once

// Clock and statistics shared by the benchmark programs.

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <vector>

// Seconds on the performance counter, for differences only.
inline double now_seconds() {
  static const double frequency = [] {
    LARGE_INTEGER f;
    ::QueryPerformanceFrequency(&f);
    return static_cast<double>(f.QuadPart);
  }();
  LARGE_INTEGER counter;
  ::QueryPerformanceCounter(&counter);
  return static_cast<double>(counter.QuadPart) / frequency;
}

// The median of a non-empty set of values.
inline double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// One line of figures: the median, smallest and largest of `values`
// (non-empty), their count and the goal.
inline void print_spread(const char* name, const char* what, const std::vector<double>& values, const char* goal) {
  std::printf("%-22s %-34s median %.3f  min %.3f  max %.3f  (%zu runs each; goal %s)\n", name, what, median(values),
              *std::min_element(values.begin(), values.end()), *std::max_element(values.begin(), values.end()),
              values.size(), goal);
}
