// The price of updates on probation, each result checked:
//   - the revert against the merge of the same update, in process: the
//     transactional merge of 20,000 files in 400 directories (half of them
//     replacing installed files) up to its commit, against the revert of
//     it (revert_committed_update: every backup back, every placed file
//     back into the parked staging directory) up to the point where the
//     previous version can start; the deletion of the backup that follows
//     either is printed apart, since it is the same work after both;
//   - a start on probation against a plain start: the option-on launcher,
//     its child exiting at once, once on an installation whose update is
//     on probation (so the start reads the probation and the run's end
//     confirms it), once on one with nothing on probation.
//   bench_probation_cost.exe [--smoke] [--rounds N] [--work DIR]
// The exit status is 1 only when a check fails.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/launcher_runs.h"
#include "bench/merge_fixture.h"
#include "bench/timing.h"
#include "bench/work_folder.h"
#include "common/launch_error.h"
#include "common/report.h"
#include "update_transaction/backup_cleanup.h"
#include "update_transaction/journal_format.h"
#include "update_transaction/transaction_files.h"
#include "update_transaction/transactional_update.h"

namespace {

int failures = 0;

void check(bool ok, const std::string& what) {
  if (ok) return;
  std::printf("CHECK FAILED: %s\n", what.c_str());
  ++failures;
}

bool exists(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

[[noreturn]] void fail_with(const launch_error& error) {
  std::printf("CHECK FAILED: %ls\n", describe_error(error).c_str());
  std::exit(1);
}

std::string content_of(const std::wstring& path) {
  std::string bytes;
  read_whole_file(path, &bytes, "read");
  return bytes;
}

// Whether the installation is the one before the update: the installed
// files with their old content, the new subtrees gone.
bool check_previous_tree(const std::wstring& base, const tree_shape& shape, std::string& fault) {
  for (const std::wstring& directory : tree_directories(shape)) {
    const bool installed = installed_subtree(directory);
    if (!installed) {
      if (exists(base + L"\\" + directory)) fault = std::string(directory.begin(), directory.end()) + " is left";
      if (!fault.empty()) return false;
      continue;
    }
    for (int f = 0; f < shape.files_per_directory; ++f) {
      const std::wstring relative = fixture_file(directory, f);
      if (content_of(base + L"\\" + relative) != "old\n") {
        fault = std::string(relative.begin(), relative.end()) + " is not the old file";
        return false;
      }
    }
  }
  return true;
}

struct revert_figures {
  double merge = 0;
  double revert = 0;
  double discard = 0;
};

revert_figures timed_revert(const std::wstring& work, const tree_shape& shape) {
  const std::wstring base = work + L"\\probation-cost";
  const std::wstring staging = base + L"\\update";
  make_fresh_fixture(base, staging, shape);
  revert_figures figures;
  try {
    double start = now_seconds();
    check(apply_transactional_update(base) == update_outcome::applied, "not applied");
    figures.merge = now_seconds() - start;
    std::string fault;
    check(check_merged_tree(base, staging, shape, fault), "merge: " + fault);

    std::string bytes;
    journal plan;
    check(read_whole_file(base + L"\\update.probation", &bytes, "read") && decode_journal(bytes, &plan),
          "no plan on probation");
    start = now_seconds();
    revert_committed_update(base, plan, false);
    figures.revert = now_seconds() - start;
    fault.clear();
    check(check_previous_tree(base, shape, fault), "revert: " + fault);

    start = now_seconds();
    discard_generation(base + L"\\update.backup", base + L"\\update.backup\\" + plan.generation);
    figures.discard = now_seconds() - start;
    check(!exists(base + L"\\update.backup"), "a backup is left");
  } catch (const launch_error& error) {
    fail_with(error);
  }
  remove_fixture(base);
  return figures;
}

// Puts a small update on probation: app.jar replaced, a new file added.
void put_on_probation(const std::wstring& base) {
  const std::wstring staging = base + L"\\update";
  bool ok = ::CreateDirectoryW(staging.c_str(), nullptr) && write_fixture_file(staging + L"\\app.jar", "jar") &&
            write_fixture_file(staging + L"\\added.txt", "new") &&
            write_fixture_file(staging + L"\\.sealed", "bench 2.0 2\n");
  check(ok, "cannot stage");
  try {
    apply_transactional_update(base);
  } catch (const launch_error& error) {
    fail_with(error);
  }
  check(exists(base + L"\\update.probation"), "not on probation");
}

double timed_start(const std::wstring& base) {
  DWORD status = 1;
  double seconds = run_launcher(base, &status);
  check(status == 0, "a start ended with " + std::to_string(status));
  return seconds;
}


}  // namespace

int main(int argc, char** argv) {
  int rounds = 5;
  bool smoke = false;
  std::string given_work;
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
  const std::wstring work = prepare_work_folder(given_work, L"probation-cost-" + std::to_wstring(::GetCurrentProcessId()));

  const tree_shape large = smoke ? tree_shape{3, 2, 2} : tree_shape{9, 10, 50};  // 20,000 files in 400 directories
  std::vector<double> revert_ratios, merges, reverts, discards;
  for (int i = 0; i < rounds; ++i) {
    const revert_figures figures = timed_revert(work, large);
    revert_ratios.push_back(figures.revert / figures.merge);
    merges.push_back(figures.merge);
    reverts.push_back(figures.revert);
    discards.push_back(figures.discard);
  }
  std::printf("revert against merge, in process, %d files in %d directories:\n", large.files(), large.directories());
  print_spread("revert", "revert / merge", revert_ratios, "<= 1.2");
  std::printf("%-22s merge %.0f ms, revert %.0f ms, then the backup's deletion %.0f ms (medians)\n", "",
              median(merges) * 1000, median(reverts) * 1000, median(discards) * 1000);

  const std::wstring plain_base = make_start_layout(work, L"start-plain", L"launcher-transactional.exe");
  const std::wstring trial_base = make_start_layout(work, L"start-probation", L"launcher-transactional.exe");
  const int starts = smoke ? 1 : rounds * 8;
  std::vector<double> trial_starts, plain_starts;
  for (int i = 0; i < starts; ++i) {
    put_on_probation(trial_base);
    // Alternating which goes first cancels a drift of the machine's load.
    double trial = 0, plain = 0;
    if (i % 2 == 0) {
      trial = timed_start(trial_base);
      plain = timed_start(plain_base);
    } else {
      plain = timed_start(plain_base);
      trial = timed_start(trial_base);
    }
    check(!exists(trial_base + L"\\update.probation") && !exists(trial_base + L"\\update.backup"),
          "the run did not confirm the update");
    trial_starts.push_back(trial);
    plain_starts.push_back(plain);
  }
  const std::vector<double> start_ratio = {median(trial_starts) / median(plain_starts)};
  std::printf("start on probation, confirmed by the run (%d starts each): %.1f ms, plain start %.1f ms (medians)\n",
              starts, median(trial_starts) * 1000, median(plain_starts) * 1000);
  print_spread("start", "on probation / plain (of the medians)", start_ratio, "<= 1.02");
  remove_fixture(work);
  return failures == 0 ? 0 : 1;
}
