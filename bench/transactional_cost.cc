// The price of transactional updates, with the option on against off in
// the same run, in alternation, each result checked:
//   - the merge, in process: apply_transactional_update (plan, journal,
//     backup renames, commit) and the confirmation that deletes the backup
//     (confirm_probation) against apply_staged_update
//     on the same staged trees, 20,000 files in 400 directories, half of
//     them replacing installed files; and the per-file cost from 2,000 to
//     20,000 files;
//   - a start with nothing to recover: the launcher built with the option
//     against the one without, each starting the benchmark's child, which
//     exits at once.
//   bench_transactional_cost.exe [--smoke] [--rounds N] [--work DIR]
// The exit status is 1 only when a check fails.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/merge_fixture.h"
#include "bench/timing.h"
#include "bench/work_folder.h"
#include "common/launch_error.h"
#include "common/report.h"
#include "staged_update/apply_staged_update.h"
#include "update_transaction/probation.h"
#include "update_transaction/transactional_update.h"

namespace {

int failures = 0;

void check(bool ok, const std::string& what) {
  if (ok) return;
  std::printf("CHECK FAILED: %s\n", what.c_str());
  ++failures;
}

bool exists(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

double timed_merge(const std::wstring& work, const tree_shape& shape, bool transactional) {
  const std::wstring base = work + L"\\transactional-cost";
  const std::wstring staging = base + L"\\update";
  make_fresh_fixture(base, staging, shape);
  double start = now_seconds();
  update_outcome outcome = update_outcome::nothing_staged;
  try {
    outcome = transactional ? apply_transactional_update(base) : apply_staged_update(base);
    if (transactional) confirm_probation(base);
  } catch (const launch_error& error) {
    std::printf("CHECK FAILED: %ls\n", describe_error(error).c_str());
    std::exit(1);
  }
  double seconds = now_seconds() - start;
  std::string fault;
  const char* what = transactional ? "option on" : "option off";
  check(outcome == update_outcome::applied, std::string(what) + ": not applied");
  check(check_merged_tree(base, staging, shape, fault), std::string(what) + ": " + fault);
  check(!exists(base + L"\\update.journal") && !exists(base + L"\\update.backup"),
        std::string(what) + ": a journal or backup is left");
  remove_fixture(base);
  return seconds;
}

std::wstring bin_directory() {
  std::vector<wchar_t> buffer(32768);
  DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  std::wstring path(buffer.data(), length);
  return path.substr(0, path.find_last_of(L'\\'));
}

bool write_text(const std::wstring& path, const std::string& text) { return write_fixture_file(path, text); }

// An installation whose application exits at once, started by `launcher`.
std::wstring make_start_layout(const std::wstring& work, const wchar_t* name, const wchar_t* launcher) {
  const std::wstring base = work + L"\\" + name;
  const std::wstring bin = bin_directory();
  remove_fixture(base);
  bool ok = ::CreateDirectoryW(base.c_str(), nullptr) && ::CreateDirectoryW((base + L"\\runtime").c_str(), nullptr) &&
            ::CreateDirectoryW((base + L"\\runtime\\bin").c_str(), nullptr) &&
            ::CopyFileW((bin + L"\\" + launcher).c_str(), (base + L"\\launcher.exe").c_str(), FALSE) &&
            ::CopyFileW((bin + L"\\bench_child.exe").c_str(), (base + L"\\runtime\\bin\\java.exe").c_str(), FALSE) &&
            write_text(base + L"\\app.jar", "jar") && write_text(base + L"\\flags.txt", "--exit");
  if (!ok) {
    std::printf("cannot lay out %ls (%lu)\n", base.c_str(), ::GetLastError());
    std::exit(2);
  }
  return base;
}

double timed_start(const std::wstring& base) {
  std::wstring command = L"\"" + base + L"\\launcher.exe\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  double start = now_seconds();
  if (!::CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    std::printf("cannot start %ls (%lu)\n", command.c_str(), ::GetLastError());
    std::exit(2);
  }
  ::CloseHandle(process.hThread);
  ::WaitForSingleObject(process.hProcess, INFINITE);
  double seconds = now_seconds() - start;
  DWORD status = 1;
  ::GetExitCodeProcess(process.hProcess, &status);
  ::CloseHandle(process.hProcess);
  check(status == 0, "a start ended with " + std::to_string(status));
  return seconds;
}

void print(const char* name, const char* what, const std::vector<double>& v, const char* goal) {
  std::printf("%-22s %-34s median %.3f  min %.3f  max %.3f  (%zu runs each; goal %s)\n", name, what, median(v),
              *std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end()), v.size(), goal);
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 5;
  bool smoke = false;
  std::string given_work;
  // Each line as it is printed, so that a run cut short still shows its
  // figures so far.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--smoke") {
      smoke = true;
      rounds = 1;
    } else if (arg == "--rounds" && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--work" && i + 1 < argc) {
      given_work = argv[++i];
    }
  }
  const std::wstring work =
      prepare_work_folder(given_work, L"transactional-cost-" + std::to_wstring(::GetCurrentProcessId()));

  const tree_shape large = smoke ? tree_shape{3, 2, 2} : tree_shape{9, 10, 50};  // 20,000 files in 400 directories
  const tree_shape small = smoke ? tree_shape{3, 2, 1} : tree_shape{9, 10, 5};   // 2,000 files in 400 directories
  std::vector<double> merge_ratios, on_scaling, off_scaling, on_large, off_large;
  for (int i = 0; i < rounds; ++i) {
    double on = timed_merge(work, large, true);
    double off = timed_merge(work, large, false);
    double on_small = timed_merge(work, small, true);
    double off_small = timed_merge(work, small, false);
    merge_ratios.push_back(on / off);
    on_large.push_back(on);
    off_large.push_back(off);
    on_scaling.push_back((on / large.files()) / (on_small / small.files()));
    off_scaling.push_back((off / large.files()) / (off_small / small.files()));
  }
  std::printf("transactional merge, in process, %d files in %d directories:\n", large.files(), large.directories());
  print("merge in process", "option on / off", merge_ratios, "<= 2.0");
  print("", "option on, per file, large / small", on_scaling, "flat, about 1");
  print("", "option off, per file, large / small", off_scaling, "for comparison");
  std::printf("%-22s option on %.0f ms, off %.0f ms (medians)\n", "", median(on_large) * 1000,
              median(off_large) * 1000);

  const std::wstring off_base = make_start_layout(work, L"start-off", L"launcher.exe");
  const std::wstring on_base = make_start_layout(work, L"start-on", L"launcher-transactional.exe");
  const int starts = smoke ? 1 : rounds * 8;
  std::vector<double> start_ratios, on_starts, off_starts;
  for (int i = 0; i < starts; ++i) {
    // Alternating which goes first cancels a drift of the machine's load.
    double on = 0, off = 0;
    if (i % 2 == 0) {
      on = timed_start(on_base);
      off = timed_start(off_base);
    } else {
      off = timed_start(off_base);
      on = timed_start(on_base);
    }
    on_starts.push_back(on);
    off_starts.push_back(off);
  }
  start_ratios.push_back(median(on_starts) / median(off_starts));
  check(!exists(on_base + L"\\update.journal") && !exists(on_base + L"\\update.backup"), "start left a control file");
  std::printf("start, nothing to recover (%d starts each): option on %.1f ms, off %.1f ms (medians)\n", starts,
              median(on_starts) * 1000, median(off_starts) * 1000);
  print("start", "option on / off (of the medians)", start_ratios, "<= 1.05");
  remove_fixture(work);
  return failures == 0 ? 0 : 1;
}
