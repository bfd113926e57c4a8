/*
 * Times a child's output on its way through the launcher and two bare relays, first into a file
 * and then into a pipe. measure_relay builds one layout and three command lines, then runs the
 * three sides in turn for each destination and checks the bytes that arrived against checksums
 * computed beforehand. The report functions work only from the stored runs, turning their seconds
 * into ratios and rates.
 */
#include <cstdio>
#include <cstdlib>

#include "bench/driver/checks.h"
#include "bench/driver/comparisons.h"
#include "bench/driver/report.h"
#include "bench/output_lines.h"
#include "bench/timing.h"

namespace {

// The reader of a pipe that discards what it reads, keeping a checksum.
struct pipe_sink {
  HANDLE read_end = nullptr;
  stream_checksum sum;
};

// Runs on a thread of its own while the child writes, because a full pipe with no reader would
// block the child. ReadFile fails and ends the loop once the last write handle is closed. The sum
// belongs to this thread until relay_to_pipe has waited for it.
DWORD WINAPI drain(void* parameter) {
  pipe_sink& sink = *static_cast<pipe_sink*>(parameter);
  // Static storage keeps the 64 KiB off the thread's stack. The buffer is shared by all calls, so
  // only one reader may run at a time; relay_to_pipe ensures this by waiting for its thread before
  // it returns.
  static char buffer[64 * 1024];
  DWORD length = 0;
  while (::ReadFile(sink.read_end, buffer, sizeof buffer, &length, nullptr)) sink.sum.add(buffer, length);
  return 0;
}

// One relay run with standard output on a fresh file; what arrived, read
// back afterwards, into `got`.
run_result relay_to_file(const std::wstring& command, const std::wstring& path, stream_checksum* got) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    std::printf("cannot create %s\n", narrow(path).c_str());
    std::exit(2);
  }
  run_result result = run_timed(command, file, true);
  ::CloseHandle(file);

  // The file is read back only after the timed run has returned, so the checksum work adds nothing
  // to the measured time.
  HANDLE in = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  static char buffer[1 << 20];
  DWORD length = 0;
  // If the file cannot be opened, nothing is added to the sum, and check_output then reports the
  // missing bytes.
  while (in != INVALID_HANDLE_VALUE && ::ReadFile(in, buffer, sizeof buffer, &length, nullptr) && length > 0)
    got->add(buffer, length);
  if (in != INVALID_HANDLE_VALUE) ::CloseHandle(in);
  ::DeleteFileW(path.c_str());
  return result;
}

// One relay run with standard output on a pipe whose reader discards; what
// arrived into `got`.
run_result relay_to_pipe(const std::wstring& command, stream_checksum* got) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  pipe_sink sink;
  // Both ends are created inheritable, since the child needs the write end; the read end is then
  // taken out of inheritance so that it stays with this process.
  HANDLE write_end = nullptr;
  ::CreatePipe(&sink.read_end, &write_end, &inherit, 0);
  ::SetHandleInformation(sink.read_end, HANDLE_FLAG_INHERIT, 0);
  HANDLE reader = ::CreateThread(nullptr, 0, drain, &sink, 0, nullptr);
  // After the run, this process's own write end must be closed before the wait for the reader.
  // While it is open the pipe does not end, and the wait would not return.
  run_result result = run_timed(command, write_end, true);
  ::CloseHandle(write_end);
  ::WaitForSingleObject(reader, INFINITE);
  ::CloseHandle(reader);
  ::CloseHandle(sink.read_end);
  *got = sink.sum;
  return result;
}

std::vector<double> seconds_of(const std::vector<run_result>& runs) {
  std::vector<double> seconds;
  for (const run_result& run : runs) seconds.push_back(run.seconds);
  return seconds;
}

// Throughput in MiB/s of each run.
std::vector<double> rates_of(const std::vector<run_result>& runs, double mebibytes) {
  std::vector<double> rates;
  for (const run_result& run : runs) rates.push_back(mebibytes / run.seconds);
  return rates;
}

// An alternation with a missing peak is noted here and left out by report_memory, but its times
// still count in the throughput figures.
void report_destination(const char* name, const relay_runs& runs, std::uint64_t mib) {
  for (std::size_t i = 0; i < runs.launcher.size(); ++i)
    if (runs.launcher[i].peak_working_set == 0 || runs.bare[i].peak_working_set == 0 ||
        runs.raise[i].peak_working_set == 0)
      std::printf("(no peak working set sampled in this run)\n");
  const std::vector<double> launcher = seconds_of(runs.launcher);
  // Throughput is bytes per second: the bare side's time over the launcher's.
  print_ratio(name, "launcher / bare throughput", ratios_of(seconds_of(runs.bare), launcher), ">= 0.85");
  // The launcher's time is the denominator, so a value below 1 means that the launcher was slower:
  // 1.9 s against its 2.0 s gives 0.95.
  print_ratio("", "launcher / bare + window raise", ratios_of(seconds_of(runs.raise), launcher), "");
  const double mebibytes = static_cast<double>(mib);
  std::printf("%-22s %llu MiB of 64-byte lines: launcher %.1f MiB/s, bare relay %.1f MiB/s, bare + window "
              "raise %.1f MiB/s (medians, whole process); output bytes checked\n",
              "", static_cast<unsigned long long>(mib), median(rates_of(runs.launcher, mebibytes)),
              median(rates_of(runs.bare, mebibytes)), median(rates_of(runs.raise, mebibytes)));
}

}  // namespace

relay_samples measure_relay(const bench_setup& setup) {
  relay_samples samples;
  samples.mebibytes = setup.opts.relay_mib;
  // The same flags go into the layout's flags.txt, for the launcher, and into the child command of
  // the bare sides, so that all three ask the child for the same amount of output.
  const std::string flags = "--write " + std::to_string(samples.mebibytes);
  const std::wstring base = setup.work + L"\\relay";
  make_layout(setup, base, flags);
  const std::wstring launcher = launcher_command(setup, base);
  const std::wstring bare = bare_command(setup, L"bench_bare_relay.exe", child_command(base, flags));
  const std::wstring raise =
      bare_command(setup, L"bench_bare_launcher_raise.exe", L"--relay " + child_command(base, flags));
  // Computed once, before any timed run, since the amount of output is the same for both
  // destinations.
  const expected_output expected = expect(samples.mebibytes);
  const std::wstring out_path = setup.work + L"\\relay-output.bin";

  for (int to_pipe = 0; to_pipe < 2; ++to_pipe) {
    relay_runs& runs = to_pipe ? samples.to_pipe : samples.to_file;
    // One side's run to this destination, its output checked at once.
    auto relay = [&](const std::wstring& command, const stream_checksum& wanted, const char* what) {
      // Each run needs a fresh sum, because relay_to_file adds to what is already there.
      stream_checksum got;
      run_result result = to_pipe ? relay_to_pipe(command, &got) : relay_to_file(command, out_path, &got);
      check_output(what, got, wanted);
      return result;
    };
    const int rounds = setup.opts.smoke ? 1 : setup.opts.rounds;
    for (int i = 0; i < rounds; ++i) {
      // Each 64-byte line arrives from the launcher as 65 bytes, so it is checked against a
      // different sum than the two bare sides.
      run_result a = relay(launcher, expected.translated,
                           to_pipe ? "launcher relay to a pipe" : "launcher relay to a file");
      run_result b = relay(bare, expected.raw, to_pipe ? "bare relay to a pipe" : "bare relay to a file");
      run_result c = relay(raise, expected.raw,
                           to_pipe ? "bare relay + window raise to a pipe" : "bare relay + window raise to a file");
      check_statuses("relay", a.status, b.status, c.status);
      // The runs are stored even when a check has failed, which keeps entry i of the three vectors
      // in the same alternation.
      runs.launcher.push_back(a);
      runs.bare.push_back(b);
      runs.raise.push_back(c);
    }
  }
  return samples;
}

void report_relay(const relay_samples& samples) {
  report_destination("relay to a file", samples.to_file, samples.mebibytes);
  report_destination("relay to a pipe", samples.to_pipe, samples.mebibytes);
}
