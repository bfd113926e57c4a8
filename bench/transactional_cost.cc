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
//     exits at once;
//   - the restart after an update request, as the user waits for it: the
//     real launchers, on and off, each with 2,000 staged files (1,000
//     replacing installed ones) in 40 directories; the child exits with 69
//     and the time runs from that exit to the child's next start (stamps
//     the child writes), and for comparison over the whole launcher run.
//   bench_transactional_cost.exe [--smoke] [--rounds N] [--work DIR] [--restart-only]
// The exit status is 1 only when a check fails.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "bench/launcher_runs.h"
#include "bench/merge_fixture.h"
#include "bench/timing.h"
#include "bench/work_folder.h"
#include "common/launch_error.h"
#include "common/report.h"
#include "staged_update/apply_staged_update.h"
#include "update_transaction/backup_cleanup.h"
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
    // The launcher confirms the update on probation (which deletes its
    // backup) at the application's end, behind its restart when one
    // follows; here, where nothing restarts, right away, so that the
    // figure holds the whole work.
    if (transactional) confirm_probation(base);
    start_backup_deletion();
    finish_backup_deletion();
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

double timed_start(const std::wstring& base) {
  DWORD status = 1;
  double seconds = run_launcher(base, &status);
  check(status == 0, "a start ended with " + std::to_string(status));
  return seconds;
}

// The counter values of the child's stamps, in order ("start", "exit",
// "start" for one update request).
std::vector<std::pair<std::string, long long>> read_stamps(const std::wstring& path) {
  std::vector<std::pair<std::string, long long>> stamps;
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return stamps;
  char buffer[4096];
  DWORD length = 0;
  BOOL ok = ::ReadFile(file, buffer, sizeof buffer - 1, &length, nullptr);
  ::CloseHandle(file);
  if (!ok) return stamps;
  buffer[length] = 0;
  for (char* line = std::strtok(buffer, "\n"); line != nullptr; line = std::strtok(nullptr, "\n")) {
    char* space = std::strchr(line, ' ');
    if (space == nullptr) continue;
    stamps.emplace_back(std::string(line, space), std::atoll(space + 1));
  }
  return stamps;
}

struct restart_times {
  double to_restart;
  double whole;
};

// One update request through the real launcher of `base` (its child runs
// with --update-once --stamped): stages the fixture, runs the launcher to
// its end, checks the merged tree, and clears the tree again.
restart_times timed_restart(const std::wstring& base, const tree_shape& shape, bool transactional) {
  const std::wstring staging = base + L"\\update";
  const std::wstring stamps_path = base + L"\\stamps.txt";
  ::DeleteFileW(stamps_path.c_str());
  if (!make_staged_tree(base, staging, shape)) {
    std::printf("cannot stage the restart fixture in %ls (%lu)\n", base.c_str(), ::GetLastError());
    std::exit(2);
  }
  DWORD status = 1;
  restart_times times{0, run_launcher(base, &status)};
  const char* what = transactional ? "restart, option on" : "restart, option off";
  check(status == 0, std::string(what) + ": the launcher ended with " + std::to_string(status));
  std::string fault;
  check(check_merged_tree(base, staging, shape, fault), std::string(what) + ": " + fault);
  check(!exists(base + L"\\update.journal") && !exists(base + L"\\update.backup"),
        std::string(what) + ": a journal or backup is left after the launcher's end");
  auto stamps = read_stamps(stamps_path);
  if (stamps.size() == 3 && stamps[0].first == "start" && stamps[1].first == "exit" && stamps[2].first == "start") {
    LARGE_INTEGER frequency;
    ::QueryPerformanceFrequency(&frequency);
    times.to_restart = static_cast<double>(stamps[2].second - stamps[1].second) / static_cast<double>(frequency.QuadPart);
  } else {
    check(false, std::string(what) + ": the child did not run start, exit 69, start");
  }
  for (const std::wstring& directory : tree_directories(shape))
    if (directory.find(L'\\') == std::wstring::npos) remove_fixture(base + L"\\" + directory);
  return times;
}


}  // namespace

int main(int argc, char** argv) {
  int rounds = 5;
  bool smoke = false;
  bool restart_only = false;  // only the restart figure, for a quick look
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
    } else if (arg == "--restart-only") {
      restart_only = true;
    } else if (arg == "--work" && i + 1 < argc) {
      given_work = argv[++i];
    }
  }
  const std::wstring work =
      prepare_work_folder(given_work, L"transactional-cost-" + std::to_wstring(::GetCurrentProcessId()));

  const tree_shape large = smoke ? tree_shape{3, 2, 2} : tree_shape{9, 10, 50};  // 20,000 files in 400 directories
  const tree_shape small = smoke ? tree_shape{3, 2, 1} : tree_shape{9, 10, 5};   // 2,000 files in 400 directories
  std::vector<double> merge_ratios, on_scaling, off_scaling, on_large, off_large;
  for (int i = 0; i < rounds && !restart_only; ++i) {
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
  if (!restart_only) {
    std::printf("transactional merge, in process, %d files in %d directories:\n", large.files(), large.directories());
    print_spread("merge in process", "option on / off", merge_ratios, "<= 2.0");
    print_spread("", "option on, per file, large / small", on_scaling, "flat, about 1");
    print_spread("", "option off, per file, large / small", off_scaling, "for comparison");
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
    print_spread("start", "option on / off (of the medians)", start_ratios, "<= 1.05");
  }

  // 2,000 files in 40 directories, the 1,000 of d0 and d1 replacing
  // installed ones.
  const tree_shape restart_shape = smoke ? tree_shape{1, 1, 2} : tree_shape{3, 2, 50};
  const std::wstring restart_off = make_start_layout(work, L"restart-off", L"launcher.exe", "--update-once --stamped");
  const std::wstring restart_on =
      make_start_layout(work, L"restart-on", L"launcher-transactional.exe", "--update-once --stamped");
  std::vector<double> on_restarts, off_restarts, on_wholes, off_wholes;
  for (int i = 0; i < rounds * 2; ++i) {
    restart_times on{}, off{};
    if (i % 2 == 0) {
      on = timed_restart(restart_on, restart_shape, true);
      off = timed_restart(restart_off, restart_shape, false);
    } else {
      off = timed_restart(restart_off, restart_shape, false);
      on = timed_restart(restart_on, restart_shape, true);
    }
    on_restarts.push_back(on.to_restart);
    off_restarts.push_back(off.to_restart);
    on_wholes.push_back(on.whole);
    off_wholes.push_back(off.whole);
  }
  std::printf("restart after an update request, %d staged files (%d replace installed ones) in %d directories:\n",
              restart_shape.files(), restart_shape.files() / 2, restart_shape.directories());
  std::printf("%-22s exit 69 to next start: option on %.0f ms, off %.0f ms; whole run: on %.0f ms, off %.0f ms "
              "(medians of %zu)\n",
              "", median(on_restarts) * 1000, median(off_restarts) * 1000, median(on_wholes) * 1000,
              median(off_wholes) * 1000, on_restarts.size());
  print_spread("restart", "exit 69 to next start, on / off", {median(on_restarts) / median(off_restarts)},
        "<= 2.0, aim 1.5");
  print_spread("", "whole launcher run, on / off", {median(on_wholes) / median(off_wholes)}, "for comparison");
  remove_fixture(work);
  return failures == 0 ? 0 : 1;
}
