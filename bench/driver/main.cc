// Times the launcher against bare programs that do only the platform work
// it cannot avoid, under the same conditions, and checks what each run
// produced. Every comparison runs its two sides in alternation (A B A B
// ...) and prints the median ratio with its minimum and maximum; each one
// has a file of its own (comparisons.h).
//
//   bench_driver.exe [--smoke] [--rounds N] [--relay-mib N]
//                    [--launcher PATH] [--work DIR]
//
// --smoke runs everything once at tiny sizes: it proves that the benchmark
// still works (every output and merge result is checked), and its figures
// mean nothing. The exit status is 1 when a check fails, never because of
// a figure.
#include <cstdio>
#include <cstdlib>

#include "bench/driver/checks.h"
#include "bench/driver/comparisons.h"
#include "bench/driver/setup.h"
#include "bench/driver/timed_run.h"
#include "bench/merge_fixture.h"

namespace {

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

bench_setup make_setup(int argc, char** argv) {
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
  return setup;
}

}  // namespace

int main(int argc, char** argv) {
  bench_setup setup = make_setup(argc, argv);
  remove_fixture(setup.work);
  make_directory(setup.work);
  setup.null_output = open_null_output();
  error_output = inheritable(::GetStdHandle(STD_ERROR_HANDLE));

  hold_desktop(setup);
  std::printf("launcher benchmark%s: %d rounds, relay %llu MiB, in %s\n", setup.opts.smoke ? " (smoke)" : "",
              setup.opts.smoke ? 1 : setup.opts.rounds, static_cast<unsigned long long>(setup.opts.relay_mib),
              narrow(setup.work).c_str());
  if (std::optional<std::uint64_t> size = measure_size(setup)) report_size(setup, *size);
  const std::string& only = setup.opts.only;
  if (only.empty() || only == "start-up") report_start_up(measure_start_up(setup));
  if (only.empty() || only == "relay") {
    const relay_samples relay = measure_relay(setup);
    report_relay(relay);
    report_memory(relay);
  }
  if (only.empty() || only == "update") report_update(measure_update(setup));

  remove_fixture(setup.work);
  const int failures = failure_count();
  std::printf(failures == 0 ? "all checks passed\n" : "%d check(s) FAILED\n", failures);
  return failures == 0 ? 0 : 1;
}
