// Permanent errors and refusals end with the installation entirely old and
// the staged update whole; a file held for a moment is waited for; the
// update request and a plain start decide what is applied when.
#include <gtest/gtest.h>

#include <thread>

#include "launch/exit_status.h"
#include "transactional_fixture.h"

namespace {

using transactional::installation;

const transactional::update_fixture& replace_add_remove() { return transactional::fixtures()[0]; }

// Opens a file so that nobody may rename or delete it (no FILE_SHARE_DELETE).
HANDLE hold(const std::wstring& path) {
  HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(handle, INVALID_HANDLE_VALUE) << ::GetLastError();
  return handle;
}

// A plain start whose update rolls back reports it and starts the old
// installation, whole and known to be good; after three such attempts the
// update is no longer tried at plain starts.
TEST(UpdateErrors, ADestinationHeldThroughoutRollsBackAndIsNotRetriedForever) {
  installation install(replace_add_remove());
  const std::string old = install.manifest();
  HANDLE held = hold(install / L"lib\\a.jar");
  for (unsigned attempt = 1; attempt <= 3; ++attempt) {
    test_support::process_result start = install.run(L"start.exe");
    EXPECT_EQ(start.status, 0u) << "attempt " << attempt << ": " << start.error;
    EXPECT_NE(start.error.find("rolled back"), std::string::npos) << start.error;
    EXPECT_NE(start.error.find("a.jar"), std::string::npos) << start.error;
    EXPECT_EQ(install.layout.runs(), attempt);
    EXPECT_EQ(install.seen(), old) << "attempt " << attempt;
    ASSERT_TRUE(::DeleteFileW((install / L"runtime\\bin\\seen.txt").c_str()));
    EXPECT_EQ(install.manifest(), old) << "attempt " << attempt;
  }
  const std::string outcome = test_support::read_file(install / L"update.outcome");
  EXPECT_NE(outcome.find("result=rolled-back\n"), std::string::npos) << outcome;
  EXPECT_NE(outcome.find("update=test-app 2.0 7\n"), std::string::npos) << outcome;
  EXPECT_NE(outcome.find("attempts=3\n"), std::string::npos) << outcome;

  // The fourth plain start does not try: no rollback, update still staged.
  test_support::process_result start = install.run(L"start.exe");
  ::CloseHandle(held);
  EXPECT_EQ(start.status, 0u) << start.error;
  EXPECT_EQ(start.error.find("rolled back"), std::string::npos) << start.error;
  EXPECT_EQ(install.layout.runs(), 4u);
  EXPECT_EQ(install.seen(), old);
}

// Where update.outcome cannot be written, an attempt cannot be counted, so
// a plain start never tries it (a fault that also stops the record would
// otherwise be met again at every start): it says so and starts the old
// installation. An update request still applies it.
TEST(UpdateErrors, AnAttemptThatCannotBeCountedIsNotTriedAtAPlainStart) {
  installation install(replace_add_remove());
  // The record goes to update.outcome.new first; a directory there refuses it.
  test_support::make_directories(install / L"update.outcome.new");
  const std::string old = install.manifest();
  for (unsigned start_number = 1; start_number <= 2; ++start_number) {
    test_support::process_result start = install.run(L"start.exe");
    EXPECT_EQ(start.status, 0u) << start.error;
    EXPECT_NE(start.error.find("cannot be counted"), std::string::npos) << start.error;
    EXPECT_EQ(install.layout.runs(), start_number);
    EXPECT_EQ(install.seen(), old);
    ASSERT_TRUE(::DeleteFileW((install / L"runtime\\bin\\seen.txt").c_str()));
  }
  install.layout.script(3, "exit 69\n");
  test_support::process_result requested = install.run(L"start.exe");
  EXPECT_EQ(requested.status, 0u) << requested.error;
  EXPECT_EQ(install.layout.runs(), 4u);
  EXPECT_EQ(test_support::read_file(install / L"app.jar"), "new app");
  EXPECT_EQ(test_support::read_file(install / L"lib\\a.jar"), "new a");
  EXPECT_TRUE(install.leftovers().empty()) << testing::PrintToString(install.leftovers());
}

// A journal that a sync client or scanner holds for a moment when the
// commit deletes it is waited for: the update commits, nothing is undone.
TEST(UpdateErrors, AJournalHeldForAMomentAtTheCommitIsWaitedFor) {
  installation reference(replace_add_remove());
  ASSERT_EQ(reference.run(L"start.exe").status, 0u);
  installation install(replace_add_remove());
  // The held destination keeps the merge at one step long enough for the
  // journal to be taken; it is let go first, the journal 2 s later.
  HANDLE destination = hold(install / L"lib\\a.jar");
  std::thread holder([&] {
    HANDLE journal = INVALID_HANDLE_VALUE;
    for (int i = 0; i < 500 && journal == INVALID_HANDLE_VALUE; ++i) {
      journal = ::CreateFileW((install / L"update.journal").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, 0, nullptr);
      if (journal == INVALID_HANDLE_VALUE) ::Sleep(10);
    }
    ::Sleep(300);
    ::CloseHandle(destination);
    ::Sleep(2000);
    if (journal != INVALID_HANDLE_VALUE) ::CloseHandle(journal);
    else ADD_FAILURE() << "the journal never appeared";
  });
  test_support::process_result start = install.run(L"start.exe");
  holder.join();
  EXPECT_EQ(start.status, 0u) << start.error;
  EXPECT_EQ(start.error.find("rolled back"), std::string::npos) << start.error;
  EXPECT_EQ(install.layout.runs(), 1u);
  EXPECT_EQ(install.seen(), reference.seen());
  EXPECT_TRUE(install.leftovers().empty()) << testing::PrintToString(install.leftovers());
}

TEST(UpdateErrors, ADestinationHeldForThreeSecondsEndsEntirelyNew) {
  installation reference(replace_add_remove());
  ASSERT_EQ(reference.run(L"start.exe").status, 0u);
  installation install(replace_add_remove());
  HANDLE held = hold(install / L"lib\\a.jar");
  std::thread releaser([held] {
    ::Sleep(3000);
    ::CloseHandle(held);
  });
  test_support::process_result start = install.run(L"start.exe");
  releaser.join();
  EXPECT_EQ(start.status, 0u) << start.error;
  EXPECT_EQ(install.layout.runs(), 1u);
  EXPECT_EQ(install.seen_without_backup(), reference.seen_without_backup());
  EXPECT_TRUE(install.leftovers().empty()) << testing::PrintToString(install.leftovers());
}

// Refusals come before anything moves: the tree is exactly as it was.
TEST(UpdateErrors, AnUpdateThatCannotApplyWholeIsRefusedWithNothingChanged) {
  struct refusal {
    const char* name;
    std::wstring staged;       // a file below the staging directory; empty: none
    std::string removal_list;  // replaces the fixture's; empty: the fixture's
    std::string expected_text;
  };
  const refusal cases[] = {
      {"DestinationIsADirectory", L"docs", "", "refused"},
      {"ParentIsAFile", L"keep.txt\\inner.jar", "", "refused"},
      {"RemovalClimbsOut", L"", "docs/readme.txt\n..\\..\\victim\n", "line 2"},
      {"RemovalNamesTheJournal", L"", "UPDATE.JOURNAL\n", "line 1"},
      {"RemovalNamesAStream", L"", "keep.txt:secret\n", "line 1"},
  };
  for (const refusal& c : cases) {
    installation install(replace_add_remove());
    if (!c.staged.empty()) test_support::write_file(install / (L"update\\" + c.staged), "new");
    if (!c.removal_list.empty()) test_support::write_file(install / L"update\\.remove", c.removal_list);
    const std::string old = install.manifest();
    // A plain start reports the refusal and starts the old installation.
    test_support::process_result start = install.run(L"start.exe");
    EXPECT_EQ(start.status, 0u) << c.name;
    EXPECT_NE(start.error.find(c.expected_text), std::string::npos) << c.name << ": " << start.error;
    EXPECT_EQ(install.layout.runs(), 1u) << c.name;
    EXPECT_EQ(install.seen(), old) << c.name;
    EXPECT_NE(test_support::read_file(install / L"update.outcome").find("attempts=1\n"), std::string::npos) << c.name;
  }
}

// An unsealed staging directory waits for an update request; the request
// applies it whole, removal list included, and never merges the list.
TEST(UpdateRequests, UnsealedUpdatesWaitForTheRequest) {
  installation reference(replace_add_remove());
  ASSERT_EQ(reference.run(L"start.exe").status, 0u);

  installation install(replace_add_remove());
  ASSERT_TRUE(::DeleteFileW((install / L"update\\.sealed").c_str()));
  const std::string old = install.manifest();
  test_support::process_result plain = install.run(L"start.exe");
  EXPECT_EQ(plain.status, 0u) << plain.error;
  EXPECT_EQ(install.seen(), old);

  install.layout.script(2, "exit 69\n");
  test_support::process_result requested = install.run(L"start.exe");
  EXPECT_EQ(requested.status, 0u) << requested.error;
  EXPECT_EQ(install.layout.runs(), 3u);
  EXPECT_EQ(install.seen_without_backup(), reference.seen_without_backup());
  EXPECT_TRUE(install.leftovers().empty()) << testing::PrintToString(install.leftovers());
}

// With the option off nothing of this mode applies: the staging
// directory's .sealed and .remove are merged as ordinary files, and a
// plain start never looks at a sealed update.
TEST(UpdateRequests, WithTheOptionOffSealAndRemovalListAreOrdinaryFiles) {
  e2e::install_layout layout;
  test_support::write_file(layout / L"update\\.sealed", "app 1 1\n");
  test_support::write_file(layout / L"update\\.remove", "app.jar\n");
  test_support::process_result plain = layout.run();
  EXPECT_EQ(plain.status, 0u) << plain.error;
  EXPECT_TRUE(test_support::file_exists(layout / L"update\\.sealed"));

  layout.script(2, "exit 69\n");
  layout.script(3, "exit 0\n");
  test_support::process_result requested = layout.run();
  EXPECT_EQ(requested.status, 0u) << requested.error;
  EXPECT_TRUE(test_support::file_exists(layout / L".sealed"));
  EXPECT_TRUE(test_support::file_exists(layout / L".remove"));
  EXPECT_TRUE(test_support::file_exists(layout / L"app.jar"));
}

}  // namespace

namespace {

// A journal cut short (the disk lied about a flush, or someone copied half
// of one) had moved nothing, since nothing moves before the journal is
// whole under its name: the start deletes it and applies the sealed
// update afresh.
TEST(UpdateRequests, ACutJournalCountsAsNothingMoved) {
  installation reference(replace_add_remove());
  ASSERT_EQ(reference.run(L"start.exe").status, 0u);

  installation install(replace_add_remove());
  test_support::write_file(install / L"update.journal", std::string("LJOURNL1\x05\x00\x00\x00\x01\x00", 14));
  test_support::process_result start = install.run(L"start.exe");
  EXPECT_EQ(start.status, 0u) << start.error;
  EXPECT_EQ(install.layout.runs(), 1u);
  EXPECT_EQ(install.seen_without_backup(), reference.seen_without_backup());
  EXPECT_TRUE(install.leftovers().empty()) << testing::PrintToString(install.leftovers());
}

}  // namespace

namespace {

// A sealed update whose files lie past MAX_PATH is applied whole, its
// removal list included: the steps take their paths in the extended-length
// form, so they need no long-path setting of the system.
TEST(LongPaths, AnUpdatePastMaxPathIsAppliedWhole) {
  // The launcher's own path stays short enough to start; the update's go
  // well past 260 characters.
  const std::wstring folder = L"App\\" + std::wstring(90, L'a') + L"\\" + std::wstring(60, L'b');
  test_support::installation install(true, folder, L"launcher-transactional.exe");
  const std::wstring deep = std::wstring(100, L'c') + L"\\" + std::wstring(100, L'd') + L"\\x.jar";
  ASSERT_GT((install / deep).size(), 300u);
  test_support::put_file(install / deep, "old deep");
  test_support::put_file(install / (std::wstring(100, L'c') + L"\\gone.jar"), "old gone");
  test_support::put_file(install.staged(deep), "new deep");
  test_support::put_file(install.staged(std::wstring(100, L'e') + L"\\y.jar"), "new other");
  test_support::put_file(install.staged(L".remove"), test_support::narrow(std::wstring(100, L'c')) + "/gone.jar\n");
  test_support::put_file(install.staged(L".sealed"), "deep 1\n");
  test_support::process_result start = install.run();
  EXPECT_EQ(start.status, 0u) << start.error;
  EXPECT_EQ(install.runs(), 1u);
  std::string bytes;
  EXPECT_TRUE(test_support::get_file(install / deep, &bytes));
  EXPECT_EQ(bytes, "new deep");
  EXPECT_TRUE(test_support::get_file(install / (std::wstring(100, L'e') + L"\\y.jar"), &bytes));
  EXPECT_EQ(bytes, "new other");
  EXPECT_EQ(test_support::attributes_of(install / (std::wstring(100, L'c') + L"\\gone.jar")), INVALID_FILE_ATTRIBUTES);
  for (const wchar_t* name : {L"update", L"update.journal", L"update.backup"})
    EXPECT_EQ(test_support::attributes_of(install / name), INVALID_FILE_ATTRIBUTES) << test_support::narrow(name);
}

}  // namespace
