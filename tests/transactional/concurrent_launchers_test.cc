// Two launchers of one installation at once, both the option-on launcher
// as shipped: a second start waits for a merge in progress, or recovers what
// a killed one left, before its application starts; and a merge never runs
// while another launcher's application does.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "common/unique_handle.h"
#include "transactional_fixture.h"

namespace {

using transactional::installation;

const transactional::update_fixture& replace_add_remove() { return transactional::fixtures()[0]; }

// A launcher started without waiting for it, its outputs going to files.
struct running_launcher {
  unique_handle process;
  std::wstring output_path;
  std::wstring error_path;
};

unique_handle inheritable_file(const std::wstring& path) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return unique_handle(::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                     CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
}

void start_launcher(running_launcher& launcher, const installation& install, const wchar_t* program,
                    const test_support::scratch_directory& logs, const std::wstring& tag) {
  launcher.output_path = logs / (tag + L"-out.txt");
  launcher.error_path = logs / (tag + L"-err.txt");
  unique_handle output = inheritable_file(launcher.output_path);
  unique_handle error = inheritable_file(launcher.error_path);
  ASSERT_TRUE(output.valid() && error.valid()) << ::GetLastError();
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = output.get();
  startup.hStdError = error.get();
  std::wstring command = L"\"" + (install / program) + L"\"";
  PROCESS_INFORMATION started{};
  ASSERT_TRUE(::CreateProcessW(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &started))
      << ::GetLastError();
  ::CloseHandle(started.hThread);
  launcher.process = unique_handle(started.hProcess);
}

bool still_running(const running_launcher& launcher) {
  return ::WaitForSingleObject(launcher.process.get(), 0) == WAIT_TIMEOUT;
}

// Waits for the launcher's end (failing the test after a minute) and gives
// its status and outputs.
test_support::process_result finish(running_launcher& launcher) {
  test_support::process_result result;
  if (::WaitForSingleObject(launcher.process.get(), 60000) != WAIT_OBJECT_0) {
    ADD_FAILURE() << "a launcher did not end within a minute";
    ::TerminateProcess(launcher.process.get(), 1);
    ::WaitForSingleObject(launcher.process.get(), 10000);
  }
  DWORD status = 0;
  ::GetExitCodeProcess(launcher.process.get(), &status);
  launcher.process.reset();
  result.status = status;
  result.output = test_support::read_file(launcher.output_path);
  result.error = test_support::read_file(launcher.error_path);
  return result;
}

// Polls `condition` every 20 ms for up to `bound_ms`.
bool eventually(const std::function<bool()>& condition, DWORD bound_ms = 20000) {
  const ULONGLONG start = ::GetTickCount64();
  while (!condition()) {
    if (::GetTickCount64() - start > bound_ms) return false;
    ::Sleep(20);
  }
  return true;
}

// Opens a file so that nobody may rename or delete it (no FILE_SHARE_DELETE).
unique_handle hold(const std::wstring& path) {
  unique_handle handle(
      ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  EXPECT_TRUE(handle.valid()) << ::GetLastError();
  return handle;
}

// The update's tree with a new runtime staged too: an application started
// on the new tree is that runtime, which prints what it sees and records
// nothing, so two may run at once; the old stand-in never runs.
void stage_new_runtime(const installation& install) {
  test_support::make_directories(install / L"update\\runtime\\bin");
  ASSERT_TRUE(::CopyFileW((test_support::bin_directory() + L"\\new_runtime.exe").c_str(),
                          (install / L"update\\runtime\\bin\\java.exe").c_str(), FALSE))
      << ::GetLastError();
}

// What the new runtime prints on the complete new tree.
void expect_new_tree_seen(const test_support::process_result& result, const char* who) {
  EXPECT_EQ(result.status, 0u) << who << ": " << result.error;
  EXPECT_NE(result.output.find("new runtime\r\nnew app\r\nnew a\r\n"), std::string::npos) << who << ": "
                                                                                          << result.output;
}

bool journal_exists(const installation& install) { return test_support::file_exists(install / L"update.journal"); }

// Waits until the first launcher's merge is under way and stuck at the held
// file: the journal is there and the tree has stopped changing. Gives the
// tree as it then stands, which the plan's earlier steps (the removals
// first) have changed already, so that a second launcher that went to work
// (rolling them back, say) would show.
std::string stuck_merge(const installation& install) {
  EXPECT_TRUE(eventually([&] { return journal_exists(install); })) << "the first launcher never began its merge";
  std::string before = install.manifest();
  for (int i = 0; i < 50; ++i) {
    ::Sleep(200);
    std::string now = install.manifest();
    if (now == before) return now;
    before = now;
  }
  ADD_FAILURE() << "the first launcher's merge never settled at the held file";
  return before;
}

// A second start while the first merges (slowed by a held destination)
// waits for the merge to end and starts the application on the new tree:
// neither the old runtime nor a mixed tree is ever started.
TEST(ConcurrentLaunchers, ASecondStartWaitsForTheMergeInProgress) {
  installation install(replace_add_remove());
  ASSERT_NO_FATAL_FAILURE(stage_new_runtime(install));
  test_support::scratch_directory logs;
  unique_handle held = hold(install / L"lib\\a.jar");

  running_launcher first, second;
  ASSERT_NO_FATAL_FAILURE(start_launcher(first, install, L"start.exe", logs, L"first"));
  const std::string stuck = stuck_merge(install);
  ASSERT_NO_FATAL_FAILURE(start_launcher(second, install, L"start.exe", logs, L"second"));
  ::Sleep(1000);
  EXPECT_TRUE(still_running(second)) << "the second launcher did not wait for the merge";
  EXPECT_EQ(install.manifest(), stuck) << "the second launcher changed the installation during the merge";
  EXPECT_TRUE(journal_exists(install));
  EXPECT_EQ(install.layout.runs(), 0u);
  held.reset();

  expect_new_tree_seen(finish(first), "first");
  expect_new_tree_seen(finish(second), "second");
  EXPECT_EQ(install.layout.runs(), 0u) << "the old runtime ran";
  EXPECT_TRUE(install.leftovers().empty()) << testing::PrintToString(install.leftovers());
  EXPECT_NE(test_support::read_file(install / L"update.outcome").find("result=applied\n"), std::string::npos);
}

// A second start waiting while the first is killed mid-merge takes over:
// it recovers what the first left and starts the application only on the
// whole new tree.
TEST(ConcurrentLaunchers, ASecondStartRecoversFromAKilledMerge) {
  installation install(replace_add_remove());
  ASSERT_NO_FATAL_FAILURE(stage_new_runtime(install));
  test_support::scratch_directory logs;
  unique_handle held = hold(install / L"lib\\a.jar");

  running_launcher first, second;
  ASSERT_NO_FATAL_FAILURE(start_launcher(first, install, L"start.exe", logs, L"first"));
  const std::string stuck = stuck_merge(install);
  ASSERT_NO_FATAL_FAILURE(start_launcher(second, install, L"start.exe", logs, L"second"));
  ::Sleep(1000);
  EXPECT_TRUE(still_running(second)) << "the second launcher did not wait for the merge";
  EXPECT_EQ(install.manifest(), stuck) << "the second launcher changed the installation during the merge";
  ASSERT_TRUE(::TerminateProcess(first.process.get(), 0xDEAD));
  EXPECT_EQ(finish(first).status, 0xDEADu);
  EXPECT_TRUE(journal_exists(install)) << "the kill came too late to interrupt the merge";
  held.reset();

  expect_new_tree_seen(finish(second), "second");
  EXPECT_EQ(install.layout.runs(), 0u) << "the old runtime ran";
  EXPECT_TRUE(install.leftovers().empty()) << testing::PrintToString(install.leftovers());
}

// How a merge is asked for while another launcher's application runs: by
// the update request (exit 69) of an unsealed update, or by a plain start
// that finds a sealed one.
struct deferral_case {
  const char* name;
  bool sealed;
  unsigned runs;        // the other application's run, then this launcher's
  const char* update;   // the outcome's update line
};

void PrintTo(const deferral_case& c, std::ostream* out) { *out << c.name; }

class Deferral : public testing::TestWithParam<deferral_case> {};

// Either way the merge is deferred: after waiting a while for the other
// application to end, the launcher leaves the update staged and the
// installation as it was, records why, and starts the old version.
TEST_P(Deferral, AMergeWhileAnotherInstanceRunsIsDeferred) {
  const deferral_case& c = GetParam();
  installation install(replace_add_remove());
  // The update is staged only once the other application runs.
  ASSERT_TRUE(::MoveFileW((install / L"update").c_str(), (install / L"update-later").c_str())) << ::GetLastError();
  if (!c.sealed) {
    ASSERT_TRUE(::DeleteFileW((install / L"update-later\\.sealed").c_str())) << ::GetLastError();
  }
  // Run 1, the other application, outlasts the bound of the wait; an
  // unsealed update is requested by run 2; the last run is the old version.
  install.layout.script(1, "write runtime\\bin\\other-runs.txt x\nsleep 20000\n");
  if (!c.sealed) install.layout.script(2, "exit 69\n");
  install.layout.script(c.runs, "cat app.jar\ncat lib\\a.jar\n");
  const std::string old_app = test_support::read_file(install / L"app.jar");
  test_support::scratch_directory logs;

  running_launcher other, merging;
  ASSERT_NO_FATAL_FAILURE(start_launcher(other, install, L"start.exe", logs, L"other"));
  ASSERT_TRUE(eventually([&] { return test_support::file_exists(install / L"runtime\\bin\\other-runs.txt"); }));
  ASSERT_TRUE(::MoveFileW((install / L"update-later").c_str(), (install / L"update").c_str())) << ::GetLastError();

  ASSERT_NO_FATAL_FAILURE(start_launcher(merging, install, L"start.exe", logs, L"merging"));
  test_support::process_result deferred = finish(merging);
  EXPECT_TRUE(still_running(other)) << "the other application ended before the wait did; the case proves nothing";
  EXPECT_EQ(deferred.status, 0u) << deferred.error;
  EXPECT_EQ(install.layout.runs(), c.runs);
  EXPECT_NE(deferred.output.find(old_app + "old a"), std::string::npos) << deferred.output;
  EXPECT_EQ(test_support::read_file(install / L"update\\lib\\a.jar"), "new a");
  EXPECT_EQ(test_support::read_file(install / L"docs\\readme.txt"), "old readme");
  EXPECT_EQ(install.leftovers(), std::vector<std::string>{"update"});

  std::string report = deferred.error.substr(0, deferred.error.find('\n'));
  if (!report.empty() && report.back() == '\r') report.pop_back();
  EXPECT_FALSE(report.empty()) << "no report line says why the update waits";
  EXPECT_EQ(test_support::read_file(install / L"update.outcome"), std::string("launcher-update-outcome 1\nresult=deferred\nupdate=") +
                                                                      c.update + "\nattempts=0\nreason=" + report + "\n");

  EXPECT_EQ(finish(other).status, 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, Deferral,
                         testing::Values(deferral_case{"UpdateRequest", false, 3, ""},
                                         deferral_case{"SealedAtPlainStart", true, 2, "test-app 2.0 7"}),
                         [](const testing::TestParamInfo<deferral_case>& info) { return info.param.name; });

}  // namespace

namespace {

// Two applications that ask for the update at once: one launcher merges,
// the other finds nothing left to merge once its turn comes. Both
// applications start again, on the new tree; neither window is lost.
TEST(ConcurrentLaunchers, TwoRequestsAtOnceBothStartTheNewVersion) {
  installation install(replace_add_remove());
  ASSERT_NO_FATAL_FAILURE(stage_new_runtime(install));
  // Unsealed: applied only on a request.
  ASSERT_TRUE(::DeleteFileW((install / L"update\\.sealed").c_str())) << ::GetLastError();
  // Run 1 asks a little later than run 2, whose launcher then waits for
  // run 1 to end before it merges.
  install.layout.script(1, "write runtime\\bin\\first-runs.txt x\nsleep 1500\nexit 69\n");
  install.layout.script(2, "exit 69\n");
  test_support::scratch_directory logs;

  running_launcher first, second;
  ASSERT_NO_FATAL_FAILURE(start_launcher(first, install, L"start.exe", logs, L"first"));
  ASSERT_TRUE(eventually([&] { return test_support::file_exists(install / L"runtime\\bin\\first-runs.txt"); }));
  ASSERT_NO_FATAL_FAILURE(start_launcher(second, install, L"start.exe", logs, L"second"));
  expect_new_tree_seen(finish(first), "first");
  expect_new_tree_seen(finish(second), "second");
  EXPECT_EQ(install.layout.runs(), 2u);
  EXPECT_TRUE(install.leftovers().empty()) << testing::PrintToString(install.leftovers());
}

// An application whose launcher was killed still holds the instance range
// through the update library's own lock (byte 1 shared, no launcher): a
// start that finds a sealed update defers it, as for any other instance,
// and starts the old version.
TEST(ConcurrentLaunchers, TheLibrarysLockOfAnOrphanedApplicationDefersAMerge) {
  installation install(replace_add_remove());
  install.layout.script("cat app.jar\ncat lib\\a.jar\n");
  const std::wstring ready = install / L"holder-ready";
  std::wstring command = L"\"" + test_support::bin_directory() + L"\\lock_holder.exe\" \"" + install.layout.base +
                         L"\" \"" + ready + L"\" library";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  ASSERT_TRUE(::CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started))
      << ::GetLastError();
  ::CloseHandle(started.hThread);
  unique_handle holder(started.hProcess);
  ASSERT_TRUE(eventually([&] { return test_support::file_exists(ready); })) << "lock_holder never held its lock";

  test_support::process_result start = install.run(L"start.exe");
  ::TerminateProcess(holder.get(), 1);
  ::WaitForSingleObject(holder.get(), 10000);
  EXPECT_EQ(start.status, 0u) << start.error;
  EXPECT_NE(start.error.find("update deferred"), std::string::npos) << start.error;
  EXPECT_NE(start.output.find("old a"), std::string::npos) << start.output;
  EXPECT_EQ(test_support::read_file(install / L"update\\lib\\a.jar"), "new a");
  EXPECT_EQ(test_support::read_file(install / L"docs\\readme.txt"), "old readme");
}

}  // namespace
