/*
 * Compares what a run left behind with what it should have left, and turns each mismatch into one
 * printed line and one count. The check functions report through fail, and main takes its exit
 * status from that count.
 */
#include "bench/driver/checks.h"

#include <cstdio>

namespace {

int failures = 0;

}  // namespace

void fail(const char* what, const std::string& detail) {
  std::printf("CHECK FAILED: %s: %s\n", what, detail.c_str());
  std::fflush(stdout);
  ++failures;
}

int failure_count() { return failures; }

void check_statuses(const char* what, DWORD launcher, DWORD bare, DWORD raise) {
  if (launcher != 0 || bare != 0 || raise != 0)
    fail(what, "status " + std::to_string(launcher) + " / " + std::to_string(bare) + " / " + std::to_string(raise));
}

expected_output expect(std::uint64_t mebibytes) {
  expected_output expected;
  const std::uint64_t lines = mebibytes * 1024 * 1024 / line_size;
  char line[line_size + 1];
  for (std::uint64_t i = 0; i < lines; ++i) {
    make_line(i, line);
    expected.raw.add(line, line_size);
    // The raw sum has to be taken before these writes, which turn the final LF into CR LF in the
    // same buffer. For 1 MiB that makes 16384 lines: 1048576 raw bytes and 1064960 translated
    // ones.
    line[63] = '\r';
    line[64] = '\n';
    expected.translated.add(line, line_size + 1);
  }
  return expected;
}

void check_output(const char* what, const stream_checksum& got, const stream_checksum& expected) {
  if (got.bytes != expected.bytes || got.hash != expected.hash)
    fail(what, std::to_string(got.bytes) + " bytes (expected " + std::to_string(expected.bytes) +
                   "), checksum " + (got.hash == expected.hash ? "equal" : "different"));
}

void check_merged(const std::wstring& base, const tree_shape& shape, const char* what) {
  std::string fault;
  if (!check_merged_tree(base, base + L"\\update", shape, fault)) fail(what, fault);
}
