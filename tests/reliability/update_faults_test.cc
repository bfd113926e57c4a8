// Faults during a staged update: the launcher ended part-way through the
// merge, a destination held open by another process, destinations that the
// platform refuses to replace. Each staged file must end up either moved
// (in the installation with its new content, gone from the staging tree) or
// still staged with its new content and its destination untouched; nothing
// outside the update changes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <vector>

#include "reliability_fixture.h"

namespace reliability {
namespace {

using test_support::narrow;

// An update laid out in an installation: what was installed before, and
// the staged files (relative path -> new content).
struct update_plan {
  tree installed;  // relative to base, before the update
  tree staged;     // relative to base\update (files only)
};

// Fills the installation with `files` staged files, three levels deep, a
// third of them replacing installed files, and installed canaries beside
// them that the update does not name. Contents differ in size, so a cut
// copy would show.
update_plan lay_out_update(const installation& install, int files) {
  update_plan plan;
  for (int i = 0; i < files; ++i) {
    std::wstring relative = L"lib" + std::to_wstring(i % 10) + L"\\part" + std::to_wstring(i / 10 % 5) +
                            L"\\module" + std::to_wstring(i / 50 % 3) + L"\\file" + std::to_wstring(i) + L".bin";
    std::string content = "new " + narrow(relative) + " " + std::string(static_cast<std::size_t>(i % 7) * 700, 'n');
    plan.staged[relative] = content;
    put_file(install.staged(relative), content);
    if (i % 3 == 0) {
      std::string old_content = "old " + narrow(relative) + std::string(static_cast<std::size_t>(i % 5) * 900, 'o');
      plan.installed[relative] = old_content;
      put_file(install / relative, old_content);
    }
    if (i % 6 == 1) {
      std::wstring canary = relative + L".canary";
      plan.installed[canary] = "canary " + narrow(canary);
      put_file(install / canary, plan.installed[canary]);
    }
  }
  return plan;
}

// What the installation must hold once the whole update is in.
tree merged(const installation& install, const update_plan& plan) {
  tree expected = snapshot(install.base, {L"runtime\\bin", L"update"});
  for (const auto& [relative, content] : plan.staged) {
    expected[relative] = content;
    for (std::size_t cut = relative.find(L'\\'); cut != std::wstring::npos; cut = relative.find(L'\\', cut + 1))
      expected[relative.substr(0, cut)] = directory_marker;
  }
  return expected;
}

// Checks that every staged file is either moved or still staged, whole, and
// that every installed file the update does not name is untouched. Returns
// how many were moved.
std::size_t check_moved_or_staged(const installation& install, const update_plan& plan) {
  std::size_t moved = 0;
  for (const auto& [relative, content] : plan.staged) {
    std::string staged_bytes, installed_bytes;
    bool still_staged = get_file(install.staged(relative), &staged_bytes);
    bool installed = get_file(install / relative, &installed_bytes);
    if (!still_staged) {
      EXPECT_TRUE(installed && installed_bytes == content)
          << narrow(relative) << " has left the staging tree but is not in place whole";
      ++moved;
      continue;
    }
    EXPECT_EQ(staged_bytes, content) << narrow(relative) << " is still staged but not whole";
    auto old = plan.installed.find(relative);
    if (old == plan.installed.end())
      EXPECT_FALSE(installed) << narrow(relative) << " is both staged and installed";
    else
      EXPECT_EQ(installed_bytes, old->second) << narrow(relative) << " is still staged, yet its destination changed";
  }
  for (const auto& [relative, content] : plan.installed) {
    if (plan.staged.count(relative) != 0 || content == directory_marker) continue;
    std::string bytes;
    EXPECT_TRUE(get_file(install / relative, &bytes) && bytes == content) << narrow(relative) << " was touched";
  }
  return moved;
}

std::size_t count_files(const std::wstring& directory) {
  std::size_t count = 0;
  WIN32_FIND_DATAW entry;
  HANDLE find = ::FindFirstFileExW(long_form(directory + L"\\*").c_str(), FindExInfoBasic, &entry,
                                   FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE) return 0;
  do {
    std::wstring name = entry.cFileName;
    if (name == L"." || name == L"..") continue;
    count += (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? count_files(directory + L"\\" + name) : 1;
  } while (::FindNextFileW(find, &entry));
  ::FindClose(find);
  return count;
}

// Runs the launcher once more with an update request, which must finish
// the merge, and checks the installation against the complete update.
void check_next_request_completes(const installation& install, const tree& expected) {
  unsigned runs = install.runs();
  install.script(runs + 1, "exit 69");
  std::string error;
  EXPECT_EQ(run_launcher(install, nullptr, &error), 0u) << error;
  EXPECT_EQ(install.runs(), runs + 2) << "the application must run again after the merge";
  EXPECT_EQ(attributes_of(install / L"update"), INVALID_FILE_ATTRIBUTES) << "the staging directory is still there";
  EXPECT_EQ(tree_difference(expected, snapshot(install.base, {L"runtime\\bin"})), "");
}

constexpr int big_update_files = 3000;

class InterruptedMerge : public testing::TestWithParam<int> {};

// Ending the launcher with TerminateProcess after k of the staged files
// have moved loses nothing: each file is moved or still staged, whole, the
// rest of the installation is untouched, and the next request completes it.
TEST_P(InterruptedMerge, LosesNothingAndTheNextRequestCompletesIt) {
  const std::size_t moved_before_cut = static_cast<std::size_t>(GetParam());
  installation install;
  update_plan plan = lay_out_update(install, big_update_files);
  tree expected = merged(install, plan);
  install.script(1, "exit 69");

  launcher_process launcher(install);
  const std::wstring staging = install / L"update";
  auto started = std::chrono::steady_clock::now();
  std::size_t left = plan.staged.size();
  while (plan.staged.size() - left < moved_before_cut) {
    ASSERT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60)) << "the merge does not begin";
    left = count_files(staging);
    if (left == 0 && attributes_of(staging) == INVALID_FILE_ATTRIBUTES) break;
  }
  launcher.terminate();
  launcher.wait();

  ASSERT_EQ(install.runs(), 1u) << "the merge was not cut: the application ran again";
  std::size_t moved = check_moved_or_staged(install, plan);
  std::cout << "cut after " << moved << " of " << plan.staged.size() << " files had moved\n";
  EXPECT_GE(moved, moved_before_cut);
  EXPECT_LT(moved, plan.staged.size()) << "the merge ended before the cut; nothing was interrupted";

  check_next_request_completes(install, expected);
}

INSTANTIATE_TEST_SUITE_P(AfterFiles, InterruptedMerge, testing::Values(1, 750, 1500, 2250));

// Holds a file open without delete sharing, as a scanner or an indexer
// does, so that the platform refuses to replace or delete it.
HANDLE hold(const std::wstring& path) {
  return ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// How long the launcher retries one step that fails for a moment's reason
// (transient_retry_bound_ms), in seconds.
constexpr double retry_bound_seconds = 10.0;

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The wait a report states: the number in "(gave up after 10.0 s)", or -1
// when the report says nothing of waiting.
double stated_wait(const std::string& report) {
  const std::string marker = "(gave up after ";
  std::size_t at = report.find(marker);
  if (at == std::string::npos) return -1;
  return std::atof(report.c_str() + at + marker.size());
}

// A destination held open for a moment (about 1.5 s after the application
// asked for the update) does not stop the update: the launcher waits for
// it, replaces it, removes the staging directory and starts the
// application again.
TEST(FileInUse, HeldForAMomentIsReplacedAndTheApplicationStartsAgain) {
  installation install;
  update_plan plan = lay_out_update(install, 60);
  tree expected = merged(install, plan);
  const std::wstring held = L"lib3\\part0\\module0\\file3.bin";  // installed: 3 % 3 == 0
  ASSERT_EQ(plan.installed.count(held), 1u);
  install.script(1, "exit 69");

  HANDLE holder = hold(install / held);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE) << ::GetLastError();
  auto started = std::chrono::steady_clock::now();
  launcher_process launcher(install);
  while (install.runs() < 1 && seconds_since(started) < 60) ::Sleep(10);
  ASSERT_EQ(install.runs(), 1u) << "the application did not start";
  auto requested = std::chrono::steady_clock::now();
  ::Sleep(1500);
  // The merge has met the held file by now and is waiting for it.
  EXPECT_EQ(::WaitForSingleObject(launcher.process, 0), static_cast<DWORD>(WAIT_TIMEOUT))
      << "the launcher ended while the destination was held";
  EXPECT_EQ(install.runs(), 1u) << "the application started again before the held file was replaced";
  ::CloseHandle(holder);

  EXPECT_EQ(launcher.wait(), 0u) << launcher.error;
  std::cout << "update finished " << seconds_since(requested) << " s after the request (held for 1.5 s)\n";
  EXPECT_EQ(launcher.error, "");
  EXPECT_EQ(install.runs(), 2u) << "the application must run again after the merge";
  EXPECT_EQ(attributes_of(install / L"update"), INVALID_FILE_ATTRIBUTES) << "the staging directory is still there";
  EXPECT_EQ(tree_difference(expected, snapshot(install.base, {L"runtime\\bin"})), "");
}

// A destination held open throughout stops the merge after the retry bound
// (about 10 s) with the unrecoverable error, whose report says how long it
// waited: no further run, the files moved so far stay moved, the rest stays
// staged; once it is closed, the next request finishes.
TEST(FileInUse, HeldThroughoutStopsTheMergeAfterTheBound) {
  installation install;
  update_plan plan = lay_out_update(install, 300);
  tree expected = merged(install, plan);
  const std::wstring held = L"lib3\\part0\\module0\\file3.bin";  // installed: 3 % 3 == 0
  ASSERT_EQ(plan.installed.count(held), 1u);
  install.script(1, "exit 69");

  HANDLE holder = hold(install / held);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE) << ::GetLastError();
  std::string error;
  auto started = std::chrono::steady_clock::now();
  std::uint32_t status = run_launcher(install, nullptr, &error);
  double seconds = seconds_since(started);
  EXPECT_EQ(status, unrecoverable_error_status) << error;
  EXPECT_EQ(install.runs(), 1u) << "no further run may start after the failure";
  EXPECT_NE(error.find("launcher: move " + narrow(install.staged(held)) + " -> " + narrow(install / held) + ": ("),
            std::string::npos)
      << error;
  EXPECT_GE(stated_wait(error), retry_bound_seconds) << error;
  EXPECT_LT(stated_wait(error), retry_bound_seconds + 2.0) << error;
  EXPECT_GE(seconds, retry_bound_seconds) << "the launcher gave up before the bound";
  std::size_t moved = check_moved_or_staged(install, plan);
  std::string staged_bytes;
  EXPECT_TRUE(get_file(install.staged(held), &staged_bytes)) << "the held file's update must stay staged";
  std::cout << moved << " of " << plan.staged.size() << " files moved before the held one; launcher ran " << seconds
            << " s; report: " << error;
  ::CloseHandle(holder);

  check_next_request_completes(install, expected);
}

// Read-only files are common in runtime images. A read-only installed file
// is replaced; a staged read-only file lands read-only, and the next update
// replaces it in turn (where the platform refuses read-only destinations,
// that update would otherwise stop half-way).
TEST(ReadOnlyFiles, AreReplacedAndStagedOnesLandReadOnly) {
  installation install;
  put_file(install / L"config\\settings.ini", "read-only settings");
  ::SetFileAttributesW((install / L"config\\settings.ini").c_str(), FILE_ATTRIBUTE_READONLY);
  put_file(install / L"runtime\\lib\\classes.jsa", "archive 1");
  install.script(1,
                 "stage config\\settings.ini new settings\n"
                 "stage runtime\\lib\\classes.jsa archive 2\n"
                 "attrib update\\runtime\\lib\\classes.jsa r\n"
                 "exit 69\n");
  std::string error;
  EXPECT_EQ(run_launcher(install, nullptr, &error), 0u) << error;
  EXPECT_EQ(install.runs(), 2u) << error;
  std::string bytes;
  EXPECT_TRUE(get_file(install / L"config\\settings.ini", &bytes) && bytes == "new settings") << bytes;
  EXPECT_EQ(attributes_of(install / L"config\\settings.ini") & FILE_ATTRIBUTE_READONLY, 0u)
      << "the moved file must keep the staged file's own attributes";
  EXPECT_TRUE(get_file(install / L"runtime\\lib\\classes.jsa", &bytes) && bytes == "archive 2") << bytes;
  EXPECT_NE(attributes_of(install / L"runtime\\lib\\classes.jsa") & FILE_ATTRIBUTE_READONLY, 0u)
      << "the staged read-only file must land read-only";

  install.script(3,
                 "stage runtime\\lib\\classes.jsa archive 3\n"
                 "exit 69\n");
  EXPECT_EQ(run_launcher(install, nullptr, &error), 0u) << error;
  EXPECT_EQ(install.runs(), 4u) << error;
  EXPECT_TRUE(get_file(install / L"runtime\\lib\\classes.jsa", &bytes) && bytes == "archive 3") << bytes;
  EXPECT_EQ(attributes_of(install / L"runtime\\lib\\classes.jsa") & FILE_ATTRIBUTE_READONLY, 0u);
  EXPECT_EQ(attributes_of(install / L"update"), INVALID_FILE_ATTRIBUTES);
}

struct refused_case {
  const char* name;
  const wchar_t* staged;             // the staged file that cannot go in
  void (*prepare)(const installation&);  // makes its destination refuse it
  const char* step;                  // the step the report names
  const wchar_t* path;               // its first path, relative to base
  const wchar_t* other_path;         // its second path (or null)
};

const refused_case refused_cases[] = {
    {"DestinationIsADirectory", L"data\\cache",
     [](const installation& install) { put_file(install / L"data\\cache\\entry", "cached"); }, "move",
     L"update\\data\\cache", L"data\\cache"},
    {"ParentIsAFile", L"plugins\\extra\\tool.jar",
     [](const installation& install) { put_file(install / L"plugins", "a file where a folder is staged"); },
     "create directory", L"plugins", nullptr},
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const refused_case& c, std::ostream* out) { *out << c.name; }

class RefusedDestination : public testing::TestWithParam<refused_case> {};

// A destination that cannot take its staged file, for a reason that stays,
// ends the launcher at once with the unrecoverable error and a report naming the step, the paths and the code;
// the file stays staged, its destination unchanged, nothing else changes.
TEST_P(RefusedDestination, ReportsTheStepAndChangesNothingElse) {
  const refused_case& c = GetParam();
  installation install;
  update_plan plan = lay_out_update(install, 60);
  plan.staged[c.staged] = "the refused file";
  put_file(install.staged(c.staged), "the refused file");
  c.prepare(install);
  plan.installed = snapshot(install.base, {L"runtime\\bin", L"update", L"launcher.exe"});
  tree prepared = plan.installed;
  install.script(1, "exit 69");

  std::string error;
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(run_launcher(install, nullptr, &error), unrecoverable_error_status) << error;
  double seconds = seconds_since(started);
  EXPECT_EQ(install.runs(), 1u) << "no further run may start after the failure";
  // A refusal that stays is not retried: the report states no wait (a
  // retried step says how long it waited), and the run ends before the
  // retry bound, which a step retried to its end cannot do on any machine,
  // however fast; no bound of a slow machine's own is assumed.
  EXPECT_LT(seconds, retry_bound_seconds) << "a permanent refusal was retried";
  EXPECT_EQ(stated_wait(error), -1) << error;
  std::cout << "failed after " << seconds << " s\n";
  std::string report = "launcher: " + std::string(c.step) + " " + narrow(install / c.path);
  if (c.other_path != nullptr) report += " -> " + narrow(install / c.other_path);
  report += ": (";
  std::size_t at = error.find(report);
  ASSERT_NE(at, std::string::npos) << "expected a report starting [" << report << "], got [" << error << "]";
  EXPECT_NE(error[at + report.size()], '0') << "the report must carry the system error code: " << error;
  std::cout << "report: " << error;

  std::string staged_bytes;
  EXPECT_TRUE(get_file(install.staged(c.staged), &staged_bytes) && staged_bytes == "the refused file");
  // Every other staged file is moved or staged; the installation differs
  // from how it was prepared only by the files moved and their directories.
  plan.staged.erase(c.staged);
  check_moved_or_staged(install, plan);
  tree expected = prepared;
  for (const auto& [relative, content] : plan.staged) {
    if (attributes_of(install.staged(relative)) != INVALID_FILE_ATTRIBUTES) continue;
    expected[relative] = content;
    for (std::size_t cut = relative.find(L'\\'); cut != std::wstring::npos; cut = relative.find(L'\\', cut + 1))
      expected[relative.substr(0, cut)] = directory_marker;
  }
  EXPECT_EQ(tree_difference(expected, snapshot(install.base, {L"runtime\\bin", L"update", L"launcher.exe"})), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusedDestination, testing::ValuesIn(refused_cases),
                         [](const testing::TestParamInfo<refused_case>& info) { return info.param.name; });

}  // namespace
}  // namespace reliability
