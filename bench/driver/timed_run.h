#pragma once

// Timing one program of either side: from before CreateProcessW to the end
// of the wait, with its peak working set when asked for.
//
// Peak working set: Wine 8 answers GetProcessMemoryInfo for another process
// only while it runs (from the unix process's high-water mark; it gives 0
// once the process has ended), and its job objects report a
// PeakProcessMemoryUsed of 0. So the peak is sampled every 5 ms while the
// process runs, and the largest is kept.

#include <windows.h>

#include <string>

struct run_result {
  double seconds = 0;
  DWORD status = 0;
  SIZE_T peak_working_set = 0;  // 0 when not sampled, or when no sample came back
};

// An inheritable duplicate of a handle of this process.
HANDLE inheritable(HANDLE handle);
// NUL, opened for writing and inheritable.
HANDLE open_null_output();

// The standard error of every timed program: the driver's own, made
// inheritable by main before the first run.
extern HANDLE error_output;

// Starts a program with `out` (inheritable) as its standard output and the
// driver's standard error, and times it. With `sample_memory`, polls its
// peak working set. A program that cannot start ends the driver (status 2).
run_result run_timed(const std::wstring& command, HANDLE out, bool sample_memory);
