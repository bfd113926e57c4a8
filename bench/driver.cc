// Times the launcher against bare programs that do only the platform work
// it cannot avoid, under the same conditions, and checks what each run
// produced. Every comparison runs its two sides in alternation (A B A B
// ...) and prints the median ratio with its minimum and maximum.
//
//   bench_driver.exe [--smoke] [--rounds N] [--relay-mib N]
//                    [--launcher PATH] [--work DIR]
//
// --smoke runs everything once at tiny sizes: it proves that the benchmark
// still works (every output and merge result is checked), and its figures
// mean nothing. The exit status is 1 when a check fails, never because of
// a figure.
//
// Peak working set: Wine 8 answers GetProcessMemoryInfo for another process
// only while it runs (from the unix process's high-water mark; it gives 0
// once the process has ended), and its job objects report a
// PeakProcessMemoryUsed of 0. So the driver samples the peak every 5 ms
// while the process runs and keeps the largest.
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/merge_fixture.h"
#include "bench/output_lines.h"
#include "bench/timing.h"

namespace {

struct options {
  bool smoke = false;
  int rounds = 5;
  std::uint64_t relay_mib = 256;
  std::wstring launcher;  // empty: launcher.exe beside the driver; a bare name: beside the driver
  std::wstring work;      // empty: a fresh folder below the temporary folder
  std::string only;       // empty: every comparison; else start-up, relay, update
};

int failures = 0;

void fail(const char* what, const std::string& detail) {
  std::printf("CHECK FAILED: %s: %s\n", what, detail.c_str());
  std::fflush(stdout);
  ++failures;
}

std::string narrow(const std::wstring& text) {
  int size = ::WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string result(static_cast<std::size_t>(size > 0 ? size : 1), '\0');
  ::WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, &result[0], size, nullptr, nullptr);
  result.resize(std::strlen(result.c_str()));
  return result;
}

std::wstring widen(const char* text) {
  int size = ::MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  std::wstring result(static_cast<std::size_t>(size > 0 ? size : 1), L'\0');
  ::MultiByteToWideChar(CP_ACP, 0, text, -1, &result[0], size);
  result.resize(std::wcslen(result.c_str()));
  return result;
}

std::wstring module_directory() {
  std::wstring path(32768, L'\0');
  DWORD length = ::GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size()));
  path.resize(length);
  return path.substr(0, path.find_last_of(L"\\/"));
}

std::wstring file_name(const std::wstring& path) { return path.substr(path.find_last_of(L"\\/") + 1); }

// ---- files and trees -------------------------------------------------------

void write_file(const std::wstring& path, const std::string& bytes) {
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD written = 0;
  if (file == INVALID_HANDLE_VALUE ||
      !::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
      written != bytes.size()) {
    std::printf("cannot write %s (%lu)\n", narrow(path).c_str(), ::GetLastError());
    std::exit(2);
  }
  ::CloseHandle(file);
}


void make_directory(const std::wstring& path) {
  if (!::CreateDirectoryW(path.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) {
    std::printf("cannot create %s (%lu)\n", narrow(path).c_str(), ::GetLastError());
    std::exit(2);
  }
}

void copy_file(const std::wstring& from, const std::wstring& to) {
  if (!::CopyFileW(from.c_str(), to.c_str(), FALSE)) {
    std::printf("cannot copy %s (%lu)\n", narrow(from).c_str(), ::GetLastError());
    std::exit(2);
  }
}


// ---- processes -------------------------------------------------------------

struct run_result {
  double seconds = 0;
  DWORD status = 0;
  SIZE_T peak_working_set = 0;
};

HANDLE inheritable(HANDLE handle) {
  HANDLE copy = nullptr;
  ::DuplicateHandle(::GetCurrentProcess(), handle, ::GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS);
  return copy;
}

HANDLE open_null_output() {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return ::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                       nullptr);
}

HANDLE error_output = nullptr;  // the driver's standard error, inheritable

// Starts a program with `out` (inheritable) as its standard output and the
// driver's standard error, and times it from before CreateProcessW to the
// end of the wait. With `sample_memory`, polls its peak working set.
run_result run_timed(const std::wstring& command, HANDLE out, bool sample_memory) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = out;
  startup.hStdError = error_output;
  std::wstring line = command;
  PROCESS_INFORMATION info{};
  run_result result;
  double start = now_seconds();
  BOOL started = FALSE;
  // Wine's CreateProcess very rarely fails with ERROR_INTERNAL_ERROR under
  // load; a real fault fails the second time too.
  for (int attempt = 0; attempt < 2 && !started; ++attempt) {
    started = ::CreateProcessW(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info);
    if (!started && ::GetLastError() != ERROR_INTERNAL_ERROR) break;
  }
  if (!started) {
    std::printf("cannot start %s (%lu)\n", narrow(command).c_str(), ::GetLastError());
    std::exit(2);
  }
  ::CloseHandle(info.hThread);
  if (sample_memory) {
    while (::WaitForSingleObject(info.hProcess, 5) == WAIT_TIMEOUT) {
      PROCESS_MEMORY_COUNTERS counters{};
      counters.cb = sizeof counters;
      if (::GetProcessMemoryInfo(info.hProcess, &counters, sizeof counters))
        result.peak_working_set = std::max(result.peak_working_set, counters.PeakWorkingSetSize);
    }
  } else {
    ::WaitForSingleObject(info.hProcess, INFINITE);
  }
  result.seconds = now_seconds() - start;
  ::GetExitCodeProcess(info.hProcess, &result.status);
  ::CloseHandle(info.hProcess);
  return result;
}

// The reader of a pipe that discards what it reads, keeping a checksum.
struct pipe_sink {
  HANDLE read_end = nullptr;
  stream_checksum sum;
};

DWORD WINAPI drain(void* parameter) {
  pipe_sink& sink = *static_cast<pipe_sink*>(parameter);
  static char buffer[64 * 1024];
  DWORD length = 0;
  while (::ReadFile(sink.read_end, buffer, sizeof buffer, &length, nullptr)) sink.sum.add(buffer, length);
  return 0;
}

// ---- statistics ------------------------------------------------------------

void print_ratio(const char* name, const char* what, const std::vector<double>& ratios, const char* goal) {
  std::printf("%-22s %-32s median %.3f  min %.3f  max %.3f  (%zu runs each)  goal %s\n", name, what,
              median(ratios), *std::min_element(ratios.begin(), ratios.end()),
              *std::max_element(ratios.begin(), ratios.end()), ratios.size(), goal);
  std::fflush(stdout);
}

// ---- the install layout ----------------------------------------------------

struct bench_setup {
  options opts;
  std::wstring bin;            // the bench programs
  std::wstring launcher;       // the launcher under test
  std::wstring work;           // scratch root
  HANDLE null_output = nullptr;
};

// base\launcher.exe, base\runtime\bin\java.exe (the bench child),
// base\app.jar and base\flags.txt with the child's options.
void make_layout(const bench_setup& setup, const std::wstring& base, const std::string& flags) {
  make_directory(base);
  make_directory(base + L"\\runtime");
  make_directory(base + L"\\runtime\\bin");
  copy_file(setup.launcher, base + L"\\" + file_name(setup.launcher));
  copy_file(setup.bin + L"\\bench_child.exe", base + L"\\runtime\\bin\\java.exe");
  write_file(base + L"\\app.jar", std::string());
  write_file(base + L"\\flags.txt", flags);
}

std::wstring launcher_command(const bench_setup& setup, const std::wstring& base) {
  return L"\"" + base + L"\\" + file_name(setup.launcher) + L"\"";
}

// The launch command the launcher builds from the layout, for the bare
// programs to pass to CreateProcessA unchanged.
std::wstring child_command(const std::wstring& base, const std::string& flags) {
  return L"\"" + base + L"\\runtime\\bin\\java.exe\" " + widen(flags.c_str()) + L" -jar \"" + base + L"\\app.jar\"";
}

std::wstring bare_command(const bench_setup& setup, const wchar_t* program, const std::wstring& arguments) {
  return L"\"" + setup.bin + L"\\" + program + L"\" " + arguments;
}

// ---- 1. start-up -----------------------------------------------------------

void compare_start_up(const bench_setup& setup) {
  const std::wstring base = setup.work + L"\\start-up";
  make_layout(setup, base, "--exit");
  const std::wstring launcher = launcher_command(setup, base);
  const std::wstring bare = bare_command(setup, L"bench_bare_launcher.exe", child_command(base, "--exit"));
  const std::wstring raise = bare_command(setup, L"bench_bare_launcher_raise.exe", child_command(base, "--exit"));
  run_timed(launcher, setup.null_output, false);  // warm the file cache
  run_timed(bare, setup.null_output, false);
  run_timed(raise, setup.null_output, false);

  std::vector<double> ratios, raise_ratios, to_raise_ratios, launcher_times, bare_times, raise_times;
  const int runs = setup.opts.smoke ? 1 : setup.opts.rounds * 4;
  for (int i = 0; i < runs; ++i) {
    run_result a = run_timed(launcher, setup.null_output, false);
    run_result b = run_timed(bare, setup.null_output, false);
    run_result c = run_timed(raise, setup.null_output, false);
    if (a.status != 0 || b.status != 0 || c.status != 0)
      fail("start-up", "status " + std::to_string(a.status) + " / " + std::to_string(b.status) + " / " +
                           std::to_string(c.status));
    ratios.push_back(a.seconds / b.seconds);
    raise_ratios.push_back(c.seconds / b.seconds);
    to_raise_ratios.push_back(a.seconds / c.seconds);
    launcher_times.push_back(a.seconds);
    bare_times.push_back(b.seconds);
    raise_times.push_back(c.seconds);
  }
  print_ratio("start-up", "launcher / bare wall time", ratios, "<= 1.05");
  print_ratio("", "bare + window raise / bare", raise_ratios, "(the platform's cost of EnumWindows)");
  print_ratio("", "launcher / bare + window raise", to_raise_ratios, "");
  std::printf("%-22s launcher %.1f ms, bare launcher %.1f ms, bare + window raise %.1f ms (medians)\n", "",
              median(launcher_times) * 1000, median(bare_times) * 1000, median(raise_times) * 1000);
}

// ---- 2. and 4. relay and memory --------------------------------------------

struct expected_output {
  stream_checksum translated;  // the launcher's: each LF as CR LF
  stream_checksum raw;         // the bare relay's: as the child wrote it
};

expected_output expect(std::uint64_t mebibytes) {
  expected_output expected;
  const std::uint64_t lines = mebibytes * 1024 * 1024 / line_size;
  char line[line_size + 1];
  for (std::uint64_t i = 0; i < lines; ++i) {
    make_line(i, line);
    expected.raw.add(line, line_size);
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

// One relay run with standard output on a fresh file, checked afterwards.
run_result relay_to_file(const std::wstring& command, const std::wstring& path, const stream_checksum& expected,
                         const char* what) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    std::printf("cannot create %s\n", narrow(path).c_str());
    std::exit(2);
  }
  run_result result = run_timed(command, file, true);
  ::CloseHandle(file);

  stream_checksum got;
  HANDLE in = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  static char buffer[1 << 20];
  DWORD length = 0;
  while (in != INVALID_HANDLE_VALUE && ::ReadFile(in, buffer, sizeof buffer, &length, nullptr) && length > 0)
    got.add(buffer, length);
  if (in != INVALID_HANDLE_VALUE) ::CloseHandle(in);
  ::DeleteFileW(path.c_str());
  check_output(what, got, expected);
  return result;
}

// One relay run with standard output on a pipe whose reader discards.
run_result relay_to_pipe(const std::wstring& command, const stream_checksum& expected, const char* what) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  pipe_sink sink;
  HANDLE write_end = nullptr;
  ::CreatePipe(&sink.read_end, &write_end, &inherit, 0);
  ::SetHandleInformation(sink.read_end, HANDLE_FLAG_INHERIT, 0);
  HANDLE reader = ::CreateThread(nullptr, 0, drain, &sink, 0, nullptr);
  run_result result = run_timed(command, write_end, true);
  ::CloseHandle(write_end);
  ::WaitForSingleObject(reader, INFINITE);
  ::CloseHandle(reader);
  ::CloseHandle(sink.read_end);
  check_output(what, sink.sum, expected);
  return result;
}

void compare_relay(const bench_setup& setup) {
  const std::uint64_t mib = setup.opts.relay_mib;
  const std::string flags = "--write " + std::to_string(mib);
  const std::wstring base = setup.work + L"\\relay";
  make_layout(setup, base, flags);
  const std::wstring launcher = launcher_command(setup, base);
  const std::wstring bare = bare_command(setup, L"bench_bare_relay.exe", child_command(base, flags));
  const std::wstring raise =
      bare_command(setup, L"bench_bare_launcher_raise.exe", L"--relay " + child_command(base, flags));
  const expected_output expected = expect(mib);
  const std::wstring out_path = setup.work + L"\\relay-output.bin";
  const double mebibytes = static_cast<double>(mib);

  std::vector<double> memory, raise_memory, launcher_peaks, bare_peaks, raise_peaks;
  for (int to_pipe = 0; to_pipe < 2; ++to_pipe) {
    std::vector<double> ratios, raise_ratios, launcher_rates, bare_rates, raise_rates;
    const int runs = setup.opts.smoke ? 1 : setup.opts.rounds;
    for (int i = 0; i < runs; ++i) {
      run_result a = to_pipe ? relay_to_pipe(launcher, expected.translated, "launcher relay to a pipe")
                             : relay_to_file(launcher, out_path, expected.translated, "launcher relay to a file");
      run_result b = to_pipe ? relay_to_pipe(bare, expected.raw, "bare relay to a pipe")
                             : relay_to_file(bare, out_path, expected.raw, "bare relay to a file");
      run_result c = to_pipe ? relay_to_pipe(raise, expected.raw, "bare relay + window raise to a pipe")
                             : relay_to_file(raise, out_path, expected.raw, "bare relay + window raise to a file");
      if (a.status != 0 || b.status != 0 || c.status != 0)
        fail("relay", "status " + std::to_string(a.status) + " / " + std::to_string(b.status) + " / " +
                          std::to_string(c.status));
      ratios.push_back(b.seconds / a.seconds);  // throughput: bytes per second
      raise_ratios.push_back(c.seconds / a.seconds);
      launcher_rates.push_back(mebibytes / a.seconds);
      bare_rates.push_back(mebibytes / b.seconds);
      raise_rates.push_back(mebibytes / c.seconds);
      if (a.peak_working_set > 0 && b.peak_working_set > 0 && c.peak_working_set > 0) {
        memory.push_back(static_cast<double>(a.peak_working_set) / static_cast<double>(b.peak_working_set));
        raise_memory.push_back(static_cast<double>(a.peak_working_set) / static_cast<double>(c.peak_working_set));
        launcher_peaks.push_back(static_cast<double>(a.peak_working_set) / 1024);
        bare_peaks.push_back(static_cast<double>(b.peak_working_set) / 1024);
        raise_peaks.push_back(static_cast<double>(c.peak_working_set) / 1024);
      } else {
        std::printf("(no peak working set sampled in this run)\n");
      }
    }
    print_ratio(to_pipe ? "relay to a pipe" : "relay to a file", "launcher / bare throughput", ratios, ">= 0.85");
    print_ratio("", "launcher / bare + window raise", raise_ratios, "");
    std::printf("%-22s %llu MiB of 64-byte lines: launcher %.1f MiB/s, bare relay %.1f MiB/s, bare + window "
                "raise %.1f MiB/s (medians, whole process); output bytes checked\n",
                "", static_cast<unsigned long long>(mib), median(launcher_rates), median(bare_rates),
                median(raise_rates));
  }
  if (memory.empty()) return;
  print_ratio("peak working set", "launcher / bare relay", memory, "<= 1.1");
  print_ratio("", "launcher / bare relay + window raise", raise_memory, "");
  std::printf("%-22s launcher %.0f KiB, bare relay %.0f KiB, bare + window raise %.0f KiB (medians)\n", "",
              median(launcher_peaks), median(bare_peaks), median(raise_peaks));
}

// ---- 3. applying an update -------------------------------------------------

// A layout whose child requests an update once, with the staged tree
// (merge_fixture.h) below base\update.
void make_merge_fixture(const bench_setup& setup, const std::wstring& base, const tree_shape& shape) {
  make_layout(setup, base, "--update-once");
  if (!make_staged_tree(base, base + L"\\update", shape)) {
    std::printf("cannot make the staged tree in %s (%lu)\n", narrow(base).c_str(), ::GetLastError());
    std::exit(2);
  }
}

void check_merged(const std::wstring& base, const tree_shape& shape, const char* what) {
  std::string fault;
  if (!check_merged_tree(base, base + L"\\update", shape, fault)) fail(what, fault);
}

// One timed cycle (child exits 69, merge, child exits 0) on a fresh fixture,
// checked and removed afterwards.
double timed_update(const bench_setup& setup, bool use_launcher, const tree_shape& shape, const char* what) {
  const std::wstring base = setup.work + L"\\update-run";
  make_merge_fixture(setup, base, shape);
  const std::wstring command =
      use_launcher ? launcher_command(setup, base)
                   : bare_command(setup, L"bench_bare_merge.exe",
                                  L"\"" + base + L"\" " + child_command(base, "--update-once"));
  run_result result = run_timed(command, setup.null_output, false);
  if (result.status != 0) fail(what, "status " + std::to_string(result.status));
  check_merged(base, shape, what);
  remove_fixture(base);
  return result.seconds;
}

void compare_update(const bench_setup& setup) {
  const tree_shape empty{0, 0, 0};
  const tree_shape large = setup.opts.smoke ? tree_shape{3, 2, 2} : tree_shape{9, 10, 50};  // 20,000 files
  const tree_shape small = setup.opts.smoke ? tree_shape{3, 2, 1} : tree_shape{3, 2, 50};   // 2,000 files
  std::vector<double> cycle_ratios, merge_ratios, launcher_scaling, bare_scaling;
  std::vector<double> launcher_large, bare_large, launcher_empty, bare_empty;
  const int runs = setup.opts.smoke ? 1 : setup.opts.rounds;
  for (int i = 0; i < runs; ++i) {
    double l0 = timed_update(setup, true, empty, "launcher update, empty staging directory");
    double b0 = timed_update(setup, false, empty, "bare update, empty staging directory");
    double l_large = timed_update(setup, true, large, "launcher update");
    double b_large = timed_update(setup, false, large, "bare update");
    double l_small = timed_update(setup, true, small, "launcher update, small");
    double b_small = timed_update(setup, false, small, "bare update, small");
    // The merge alone: the cycle less the same cycle with nothing to merge
    // (two child starts and an empty staging directory).
    cycle_ratios.push_back(l_large / b_large);
    merge_ratios.push_back((l_large - l0) / (b_large - b0));
    launcher_scaling.push_back(((l_large - l0) / large.files()) / ((l_small - l0) / small.files()));
    bare_scaling.push_back(((b_large - b0) / large.files()) / ((b_small - b0) / small.files()));
    launcher_large.push_back(l_large - l0);
    bare_large.push_back(b_large - b0);
    launcher_empty.push_back(l0);
    bare_empty.push_back(b0);
  }
  char what[64];
  std::snprintf(what, sizeof what, "%d files, %d dirs", large.files(), large.directories());
  print_ratio("update: merge alone", what, merge_ratios, "<= 1.3");
  print_ratio("update: whole cycle", "launcher / bare wall time", cycle_ratios, "(two child starts included)");
  std::printf("%-22s merge of %d files: launcher %.0f ms, bare %.0f ms; empty cycle: launcher %.0f ms, bare "
              "%.0f ms (medians)\n",
              "", large.files(), median(launcher_large) * 1000, median(bare_large) * 1000,
              median(launcher_empty) * 1000, median(bare_empty) * 1000);
  std::snprintf(what, sizeof what, "per file, %d / %d files", large.files(), small.files());
  print_ratio("update: scaling", what, launcher_scaling, "<= 1.2");
  print_ratio("update: bare scaling", what, bare_scaling, "(the platform's own)");
}

// ---- 5. size ---------------------------------------------------------------

void print_size(const bench_setup& setup) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExW(setup.launcher.c_str(), GetFileExInfoStandard, &data)) {
    fail("size", "cannot read " + narrow(setup.launcher));
    return;
  }
  std::uint64_t size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  std::printf("%-22s %s: %llu bytes (%.1f KiB)  goal < 256 KiB\n", "size", narrow(file_name(setup.launcher)).c_str(),
              static_cast<unsigned long long>(size), static_cast<double>(size) / 1024);
  std::fflush(stdout);
}

// The idle GUI program (hold_desktop.cc) that keeps Wine's desktop process
// alive for the whole run. It must end with the driver on every path, or it
// would keep the driver's output open (and a test runner waiting): it runs
// in a job that ends its processes when its last handle closes, and an exit
// handler ends it first.
HANDLE desktop_holder = nullptr;

void stop_holding() {
  if (desktop_holder != nullptr) ::TerminateProcess(desktop_holder, 0);  // the driver's own child
}

void hold_desktop(const bench_setup& setup) {
  HANDLE job = ::CreateJobObjectW(nullptr, nullptr);
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (job != nullptr) ::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION holder{};
  std::wstring command = L"\"" + setup.bin + L"\\bench_hold_desktop.exe\"";
  if (!::CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr, &startup,
                        &holder))
    return;
  if (job != nullptr) ::AssignProcessToJobObject(job, holder.hProcess);
  ::ResumeThread(holder.hThread);
  ::CloseHandle(holder.hThread);
  desktop_holder = holder.hProcess;
  std::atexit(stop_holding);
  ::Sleep(setup.opts.smoke ? 0 : 500);  // the desktop is up before the first timed run
}

options parse_options(int argc, char** argv) {
  options opts;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    bool has_value = i + 1 < argc;
    if (arg == "--smoke") {
      opts.smoke = true;
      opts.relay_mib = 1;
    } else if (arg == "--rounds" && has_value) {
      opts.rounds = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--relay-mib" && has_value) {
      opts.relay_mib = std::max(1ull, std::strtoull(argv[++i], nullptr, 10));
    } else if (arg == "--launcher" && has_value) {
      opts.launcher = widen(argv[++i]);
    } else if (arg == "--only" && has_value) {
      opts.only = argv[++i];
    } else if (arg == "--work" && has_value) {
      opts.work = widen(argv[++i]);
    } else {
      std::printf("usage: bench_driver [--smoke] [--rounds N] [--relay-mib N] [--launcher PATH] [--work DIR]\n"
                  "                    [--only start-up|relay|update]\n");
      std::exit(2);
    }
  }
  return opts;
}

}  // namespace

int main(int argc, char** argv) {
  bench_setup setup;
  setup.opts = parse_options(argc, argv);
  setup.bin = module_directory();
  setup.launcher = setup.opts.launcher.empty() ? std::wstring(L"launcher.exe") : setup.opts.launcher;
  if (setup.launcher.find_first_of(L"\\/") == std::wstring::npos) setup.launcher = setup.bin + L"\\" + setup.launcher;
  if (setup.opts.work.empty()) {
    wchar_t temp[MAX_PATH + 1];
    ::GetTempPathW(MAX_PATH + 1, temp);
    setup.work = std::wstring(temp) + L"launcher-bench-" + std::to_wstring(::GetCurrentProcessId());
  } else {
    setup.work = setup.opts.work;
  }
  while (!setup.work.empty() && (setup.work.back() == L'\\' || setup.work.back() == L'/')) setup.work.pop_back();
  remove_fixture(setup.work);
  make_directory(setup.work);
  setup.null_output = open_null_output();
  error_output = inheritable(::GetStdHandle(STD_ERROR_HANDLE));

  hold_desktop(setup);
  std::printf("launcher benchmark%s: %d rounds, relay %llu MiB, in %s\n", setup.opts.smoke ? " (smoke)" : "",
              setup.opts.smoke ? 1 : setup.opts.rounds, static_cast<unsigned long long>(setup.opts.relay_mib),
              narrow(setup.work).c_str());
  print_size(setup);
  const std::string& only = setup.opts.only;
  if (only.empty() || only == "start-up") compare_start_up(setup);
  if (only.empty() || only == "relay") compare_relay(setup);
  if (only.empty() || only == "update") compare_update(setup);

  remove_fixture(setup.work);
  std::printf(failures == 0 ? "all checks passed\n" : "%d check(s) FAILED\n", failures);
  return failures == 0 ? 0 : 1;
}
