#pragma once

// The driver's printing: one line per ratio, in fixed columns.

#include <vector>

// "name  what  median M  min A  max B  (N runs each)  goal G", flushed.
void print_ratio(const char* name, const char* what, const std::vector<double>& ratios, const char* goal);

// Each numerator[i] / denominator[i]; the two have the same length.
std::vector<double> ratios_of(const std::vector<double>& numerators, const std::vector<double>& denominators);
