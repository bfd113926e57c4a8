// The launcher's own share of applying an update, measured inside one
// process: the launcher's merge_tree and remove_tree against the bare merge
// (bare_merge_tree.h) on the same staged trees, in alternation, each
// result checked. Without the two child starts and the process's own
// start-up, what is left is the file-system work and the code around it.
//   bench_merge_cost.exe [--smoke] [--rounds N] [--window-walk] [--work DIR]
// --window-walk first makes one EnumWindows call, as the launcher does
// before its first merge, so that user32 is loaded and the process is
// attached to the desktop. The exit status is 1 only when a check fails.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bare_merge_tree.h"
#include "bench/merge_fixture.h"
#include "staged_update/merge_tree.h"
#include "file_handles/remove_tree.h"
#include "bench/timing.h"
#include "bench/work_folder.h"

namespace {

int failures = 0;

struct merge_times {
  double merge = 0;   // moving the files (and, for the bare merge, everything)
  double remove = 0;  // removing the emptied staging directory
};

merge_times timed_merge(const std::wstring& work, const tree_shape& shape, bool launcher) {
  const std::wstring base = work + L"\\merge-cost";
  const std::wstring staging = base + L"\\update";
  make_fresh_fixture(base, staging, shape);
  merge_times times;
  double start = now_seconds();
  if (launcher) {
    merge_tree(staging, base);
    double moved = now_seconds();
    remove_tree(staging);
    times.merge = moved - start;
    times.remove = now_seconds() - moved;
  } else {
    bare_merge(staging, base);
    times.merge = now_seconds() - start;
  }
  std::string fault;
  if (!check_merged_tree(base, staging, shape, fault)) {
    std::printf("CHECK FAILED: %s merge: %s\n", launcher ? "launcher" : "bare", fault.c_str());
    ++failures;
  }
  remove_fixture(base);
  return times;
}

BOOL CALLBACK ignore_window(HWND, LPARAM) { return TRUE; }

}  // namespace

int main(int argc, char** argv) {
  int rounds = 5;
  bool smoke = false;
  bool window_walk = false;
  std::string given_work;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--smoke") {
      smoke = true;
      rounds = 1;
    } else if (arg == "--rounds" && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--window-walk") {
      window_walk = true;
    } else if (arg == "--work" && i + 1 < argc) {
      given_work = argv[++i];
    }
  }
  const std::wstring work =
      prepare_work_folder(given_work, L"merge-cost-" + std::to_wstring(::GetCurrentProcessId()));
  if (window_walk) ::EnumWindows(ignore_window, 0);

  const tree_shape large = smoke ? tree_shape{3, 2, 2} : tree_shape{9, 10, 50};  // 20,000 files
  const tree_shape small = smoke ? tree_shape{3, 2, 1} : tree_shape{3, 2, 50};   // 2,000 files
  std::vector<double> ratios, launcher_large, launcher_remove, bare_large, launcher_scaling, bare_scaling;
  for (int i = 0; i < rounds; ++i) {
    merge_times a = timed_merge(work, large, true);
    merge_times b = timed_merge(work, large, false);
    merge_times a_small = timed_merge(work, small, true);
    merge_times b_small = timed_merge(work, small, false);
    double a_total = a.merge + a.remove;
    ratios.push_back(a_total / b.merge);
    launcher_large.push_back(a.merge);
    launcher_remove.push_back(a.remove);
    bare_large.push_back(b.merge);
    launcher_scaling.push_back((a_total / large.files()) / ((a_small.merge + a_small.remove) / small.files()));
    bare_scaling.push_back((b.merge / large.files()) / (b_small.merge / small.files()));
  }
  auto print = [](const char* name, const char* what, const std::vector<double>& v) {
    std::printf("%-22s %-32s median %.3f  min %.3f  max %.3f  (%zu runs each)\n", name, what, median(v),
                *std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end()), v.size());
  };
  std::printf("in-process merge%s, %d files in %d directories:\n", window_walk ? " (after a window walk)" : "",
              large.files(), large.directories());
  print("merge in process", "launcher / bare", ratios);
  print("", "launcher per file, large / small", launcher_scaling);
  print("", "bare per file, large / small", bare_scaling);
  std::printf("%-22s launcher: moves %.0f ms + removal %.0f ms; bare %.0f ms (medians); %.1f us per file bare\n",
              "", median(launcher_large) * 1000, median(launcher_remove) * 1000, median(bare_large) * 1000,
              median(bare_large) / large.files() * 1e6);
  remove_fixture(work);
  return failures == 0 ? 0 : 1;
}
