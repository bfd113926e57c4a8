/*
 * Times whole update cycles, through the launcher and through a bare merge program, and derives
 * the cost of the merge from them. measure_update fills six series, one run of each kind per
 * round, and report_update turns them into ratios. Entry i of every series comes from round i,
 * which lets the helpers subtract and divide entry by entry.
 */
#include <cstdio>
#include <cstdlib>

#include "bench/driver/checks.h"
#include "bench/driver/comparisons.h"
#include "bench/driver/report.h"
#include "bench/timing.h"

namespace {

// A layout whose child requests an update once, with the staged tree
// (merge_fixture.h) below base\update.
void make_merge_fixture(const bench_setup& setup, const std::wstring& base, const tree_shape& shape) {
  // Has to come first: the staged tree is made with CreateDirectoryW, which creates no missing
  // parents, so base must exist by then.
  make_layout(setup, base, "--update-once");
  if (!make_staged_tree(base, base + L"\\update", shape)) {
    std::printf("cannot make the staged tree in %s (%lu)\n", narrow(base).c_str(), ::GetLastError());
    std::exit(2);
  }
}

// One timed cycle (child exits 69, merge, child exits 0) on a fresh fixture,
// checked and removed afterwards.
double timed_update(const bench_setup& setup, bool use_launcher, const tree_shape& shape, const char* what) {
  // Both sides and all shapes share this one path, so each run must remove its fixture before the
  // next is laid out.
  const std::wstring base = setup.work + L"\\update-run";
  make_merge_fixture(setup, base, shape);
  const std::wstring command =
      use_launcher ? launcher_command(setup, base)
                   : bare_command(setup, L"bench_bare_merge.exe",
                                  L"\"" + base + L"\" " + child_command(base, "--update-once"));
  run_result result = run_timed(command, setup.null_output, false);
  if (result.status != 0) fail(what, "status " + std::to_string(result.status));
  // The time was already taken inside run_timed, so neither this check nor the removal counts in
  // it.
  check_merged(base, shape, what);
  remove_fixture(base);
  return result.seconds;
}

// Each a[i] - b[i].
std::vector<double> differences(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> result;
  // b needs at least as many entries as a, since only the length of a is looked at.
  for (std::size_t i = 0; i < a.size(); ++i) result.push_back(a[i] - b[i]);
  return result;
}

// The merge's cost per file at the large tree over that at the small one.
std::vector<double> scaling(const std::vector<double>& empty, const std::vector<double>& large,
                            const std::vector<double>& small, const update_samples& samples) {
  std::vector<double> result;
  // Subtracting the empty cycle first keeps the fixed cost out of the per-file figures. With empty
  // 0.2 s, large 2.2 s for 20,000 files and small 0.4 s for 2,000, both cost 0.1 ms per file and
  // the result is 1.
  for (std::size_t i = 0; i < empty.size(); ++i)
    result.push_back(((large[i] - empty[i]) / samples.large.files()) /
                     ((small[i] - empty[i]) / samples.small.files()));
  return result;
}

}  // namespace

update_samples measure_update(const bench_setup& setup) {
  // Still gives the four top directories (4 + 0 + 0) but no files, so the baseline includes
  // handling those four.
  const tree_shape empty{0, 0, 0};
  update_samples samples;
  // 4 + 36 + 360 = 400 directories of 50 files; the smoke shape has 40 directories of 2. The
  // shapes travel with the samples because the report needs their file counts.
  samples.large = setup.opts.smoke ? tree_shape{3, 2, 2} : tree_shape{9, 10, 50};  // 20,000 files
  samples.small = setup.opts.smoke ? tree_shape{3, 2, 1} : tree_shape{3, 2, 50};   // 2,000 files
  const int runs = setup.opts.smoke ? 1 : setup.opts.rounds;
  // Taking the six kinds in turn spreads a slow drift of the machine's load over all of them.
  for (int i = 0; i < runs; ++i) {
    samples.launcher_empty.push_back(timed_update(setup, true, empty, "launcher update, empty staging directory"));
    samples.bare_empty.push_back(timed_update(setup, false, empty, "bare update, empty staging directory"));
    samples.launcher_large.push_back(timed_update(setup, true, samples.large, "launcher update"));
    samples.bare_large.push_back(timed_update(setup, false, samples.large, "bare update"));
    samples.launcher_small.push_back(timed_update(setup, true, samples.small, "launcher update, small"));
    samples.bare_small.push_back(timed_update(setup, false, samples.small, "bare update, small"));
  }
  return samples;
}

void report_update(const update_samples& samples) {
  // The merge alone: the cycle less the same cycle with nothing to merge
  // (two child starts and an empty staging directory).
  const std::vector<double> launcher_merge = differences(samples.launcher_large, samples.launcher_empty);
  const std::vector<double> bare_merge = differences(samples.bare_large, samples.bare_empty);
  char what[64];
  std::snprintf(what, sizeof what, "%d files, %d dirs", samples.large.files(), samples.large.directories());
  print_ratio("update: merge alone", what, ratios_of(launcher_merge, bare_merge), "<= 1.3");
  // The fixed cost pulls this ratio towards 1: merges of 1.2 s and 1.0 s on top of 0.5 s each give
  // 1.7 / 1.5, about 1.13 instead of 1.2.
  print_ratio("update: whole cycle", "launcher / bare wall time", ratios_of(samples.launcher_large, samples.bare_large),
              "(two child starts included)");
  std::printf("%-22s merge of %d files: launcher %.0f ms, bare %.0f ms; empty cycle: launcher %.0f ms, bare "
              "%.0f ms (medians)\n",
              "", samples.large.files(), median(launcher_merge) * 1000, median(bare_merge) * 1000,
              median(samples.launcher_empty) * 1000, median(samples.bare_empty) * 1000);
  std::snprintf(what, sizeof what, "per file, %d / %d files", samples.large.files(), samples.small.files());
  // A value near 1 means the cost per file does not grow with the tree.
  print_ratio("update: scaling", what,
              scaling(samples.launcher_empty, samples.launcher_large, samples.launcher_small, samples), "<= 1.2");
  print_ratio("update: bare scaling", what,
              scaling(samples.bare_empty, samples.bare_large, samples.bare_small, samples), "(the platform's own)");
}
