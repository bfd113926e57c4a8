/*
 * Reads the launcher's size from its file attributes, without running it, and prints it beside a
 * goal that is not enforced.
 */
#include <cstdio>

#include "bench/driver/checks.h"
#include "bench/driver/comparisons.h"

std::optional<std::uint64_t> measure_size(const bench_setup& setup) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExW(setup.launcher.c_str(), GetFileExInfoStandard, &data)) {
    fail("size", "cannot read " + narrow(setup.launcher));
    return std::nullopt;
  }
  // The size comes as two 32-bit halves; the high one is widened before the shift so that its bits
  // are kept.
  return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

void report_size(const bench_setup& setup, std::uint64_t bytes) {
  std::printf("%-22s %s: %llu bytes (%.1f KiB)  goal < 256 KiB\n", "size", narrow(file_name(setup.launcher)).c_str(),
              static_cast<unsigned long long>(bytes), static_cast<double>(bytes) / 1024);
  std::fflush(stdout);
}
