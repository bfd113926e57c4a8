#pragma once

// What every timed run must have produced. A failed check prints one line
// at once and is counted; it never stops the run, and no figure is a check.

#include <windows.h>

#include <cstdint>
#include <string>

#include "bench/merge_fixture.h"
#include "bench/output_lines.h"

void fail(const char* what, const std::string& detail);
// The number of failed checks so far.
int failure_count();

// The three sides of one alternation all ended with status 0.
void check_statuses(const char* what, DWORD launcher, DWORD bare, DWORD raise);

// The relay's output as it must arrive, for `mebibytes` of the child's lines.
struct expected_output {
  stream_checksum translated;  // the launcher's: each LF as CR LF
  stream_checksum raw;         // the bare relay's: as the child wrote it
};
expected_output expect(std::uint64_t mebibytes);
void check_output(const char* what, const stream_checksum& got, const stream_checksum& expected);

// Every staged file of the fixture at `base` is in place with its content,
// and the staging directory is gone.
void check_merged(const std::wstring& base, const tree_shape& shape, const char* what);
