#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "common/launch_error.h"
#include "common/unique_handle.h"
#include "update_transaction/update_outcome_file.h"
#include "test_support.h"

namespace {

bool same(const update_outcome_record& a, const update_outcome_record& b) {
  return a.result == b.result && a.update == b.update && a.attempts == b.attempts && a.reason == b.reason &&
         a.starts == b.starts && a.statuses == b.statuses && a.reverted == b.reverted;
}

update_outcome_record of(outcome_kind result, const char* update, std::uint32_t attempts, const char* reason) {
  update_outcome_record record;
  record.result = result;
  record.update = update;
  record.attempts = attempts;
  record.reason = reason;
  return record;
}

struct encode_case {
  update_outcome_record record;
  std::string text;
};

update_outcome_record on_probation(outcome_kind result, std::uint32_t starts, const char* statuses,
                                   const char* reverted) {
  update_outcome_record record = of(result, "app 2.0 7", 0, "");
  record.starts = starts;
  record.statuses = statuses;
  record.reverted = reverted;
  return record;
}

// The encoder writes exactly the five lines, LF-ended (and the probation
// lines where they mean something), and folds a line break inside the seal
// or the reason into a space so no part reads as a key; what it writes
// decodes to the same record, line breaks aside.
TEST(UpdateOutcomeText, EncodesFiveLinesThatDecodeBack) {
  const encode_case cases[] = {
      {on_probation(outcome_kind::on_probation, 1, "0xC0000005", ""),
       "launcher-update-outcome 1\nresult=on-probation\nupdate=app 2.0 7\nattempts=0\nreason=\n"
       "starts=1\nstatuses=0xC0000005\n"},
      {on_probation(outcome_kind::reverted, 2, "1,3", "app 2.0 7"),
       "launcher-update-outcome 1\nresult=reverted\nupdate=app 2.0 7\nattempts=0\nreason=\n"
       "starts=2\nstatuses=1,3\nreverted=app 2.0 7\n"},
      {on_probation(outcome_kind::applied, 2, "1", "app 1.9\n6"),
       "launcher-update-outcome 1\nresult=applied\nupdate=app 2.0 7\nattempts=0\nreason=\nreverted=app 1.9 6\n"},
      {of(outcome_kind::applied, "", 0, ""),
       "launcher-update-outcome 1\nresult=applied\nupdate=\nattempts=0\nreason=\n"},
      {of(outcome_kind::rolled_back, "v2.1 build 77", 2, "launcher: move C:\\A\\update\\x -> C:\\A\\x: (5) Access is denied."),
       "launcher-update-outcome 1\nresult=rolled-back\nupdate=v2.1 build 77\nattempts=2\n"
       "reason=launcher: move C:\\A\\update\\x -> C:\\A\\x: (5) Access is denied.\n"},
      {of(outcome_kind::deferred, "\xC5\x81=x", 4294967295u, "a\r\nresult=applied\rb\n"),
       "launcher-update-outcome 1\nresult=deferred\nupdate=\xC5\x81=x\nattempts=4294967295\n"
       "reason=a  result=applied b \n"},
  };
  for (const encode_case& c : cases) {
    const std::string text = encode_update_outcome(c.record);
    EXPECT_EQ(text, c.text);
    update_outcome_record back;
    ASSERT_TRUE(decode_update_outcome(text, &back)) << text;
    EXPECT_EQ(encode_update_outcome(back), text);
  }
}

struct decode_case {
  const char* text;
  bool accepted;
  update_outcome_record record;
};

// The decoder insists on its first line and a known result, ignores what a
// later version may add, takes CR LF too, and lets a repeated key's last
// value count.
TEST(UpdateOutcomeText, DecodesTolerantlyButRefusesAnotherFormat) {
  const decode_case cases[] = {
      {"launcher-update-outcome 1\nresult=applied\n", true, of(outcome_kind::applied, "", 0, "")},
      {"launcher-update-outcome 1\r\nresult=deferred\r\nupdate=s\r\nattempts=3\r\nreason=r\r\n", true,
       of(outcome_kind::deferred, "s", 3, "r")},
      {"launcher-update-outcome 1\nfuture=1\nresult=rolled-back\nno equals sign\nattempts=1\nupdate=a=b\nreason=x=y",
       true, of(outcome_kind::rolled_back, "a=b", 1, "x=y")},
      {"launcher-update-outcome 1\nresult=applied\nattempts=1\nattempts=2\nresult=deferred\n", true,
       of(outcome_kind::deferred, "", 2, "")},
      {"", false, {}},
      {"launcher-update-outcome 2\nresult=applied\n", false, {}},
      {"\xEF\xBB\xBFlauncher-update-outcome 1\nresult=applied\n", false, {}},
      {"launcher-update-outcome 1 \nresult=applied\n", false, {}},
      {"launcher-update-outcome 1\n", false, {}},                         // no result
      {"launcher-update-outcome 1\nresult=Applied\n", false, {}},         // results are exact
      {"launcher-update-outcome 1\nresult=applied\nattempts=-1\n", false, {}},
      {"launcher-update-outcome 1\nresult=applied\nattempts=4294967296\n", false, {}},
      {"launcher-update-outcome 1\nresult=applied\nattempts=\n", false, {}},
      {"launcher-update-outcome 1\nresult=applied\nattempts= 1\n", false, {}},
      {"launcher-update-outcome 1\nresult=on-probation\nstarts=x\n", false, {}},
  };
  for (const decode_case& c : cases) {
    update_outcome_record record;
    EXPECT_EQ(decode_update_outcome(c.text, &record), c.accepted) << c.text;
    if (c.accepted) {
      EXPECT_TRUE(same(record, c.record)) << c.text;
    }
  }
}

// The writer leaves exactly the record under update.outcome and no
// temporary file, replaces an earlier record, and the reader gives it back;
// no file and a foreign file both read as no record.
TEST(UpdateOutcomeFile, WritesByRenameAndReadsBack) {
  test_support::scratch_directory base;
  update_outcome_record record;
  EXPECT_FALSE(read_update_outcome(base.path, &record));

  write_update_outcome(base.path, of(outcome_kind::rolled_back, "seal-1", 1, "why"));
  write_update_outcome(base.path, of(outcome_kind::deferred, "seal-2", 0, "another instance"));
  EXPECT_EQ(test_support::read_file(base / L"update.outcome"),
            "launcher-update-outcome 1\nresult=deferred\nupdate=seal-2\nattempts=0\nreason=another instance\n");
  EXPECT_FALSE(test_support::file_exists(base / L"update.outcome.new"));
  ASSERT_TRUE(read_update_outcome(base.path, &record));
  EXPECT_TRUE(same(record, of(outcome_kind::deferred, "seal-2", 0, "another instance")));

  test_support::write_file(base / L"update.outcome", "something else\n");
  EXPECT_FALSE(read_update_outcome(base.path, &record));
}

// A reader that holds the old record open without delete sharing (as most
// programs open files) makes the rename wait; once it lets go, the new
// record lands.
TEST(UpdateOutcomeFile, WaitsForAReaderOfTheOldRecord) {
  test_support::scratch_directory base;
  write_update_outcome(base.path, of(outcome_kind::applied, "old", 0, ""));
  const std::wstring outcome = base / L"update.outcome";
  unique_handle reader(::CreateFileW(outcome.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(reader.valid());
  HANDLE held = reader.get();
  HANDLE releaser = ::CreateThread(
      nullptr, 0,
      [](void* handle) -> DWORD {
        ::Sleep(300);
        ::CloseHandle(static_cast<HANDLE>(handle));
        return 0;
      },
      held, 0, nullptr);
  ASSERT_NE(releaser, nullptr);
  reader.value = nullptr;  // the thread closes it
  write_update_outcome(base.path, of(outcome_kind::applied, "new", 0, ""));
  ::WaitForSingleObject(releaser, INFINITE);
  ::CloseHandle(releaser);
  update_outcome_record record;
  ASSERT_TRUE(read_update_outcome(base.path, &record));
  EXPECT_EQ(record.update, "new");
}

}  // namespace
