#include "file_handles/retry.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "common/launch_error.h"
#include "common/report.h"
#include "test_support.h"

namespace {

constexpr attempt_result success{0, false};
constexpr attempt_result in_use{ERROR_SHARING_VIOLATION, true};
constexpr attempt_result for_good{ERROR_FILE_NOT_FOUND, false};

struct retry_case {
  const char* name;
  std::vector<attempt_result> attempts;  // what each attempt gives, in turn
  std::uint32_t code;                    // the result's code
  bool waits;                            // whether any time passes between attempts
};

// Runs the attempts of a case in turn: the retry stops at the first success
// or permanent failure, and pauses only after a transient one.
TEST(Retry, StopsAtSuccessOrAtAFailureThatStays) {
  const retry_case cases[] = {
      {"first attempt succeeds", {success}, 0, false},
      {"first attempt fails for good", {for_good}, ERROR_FILE_NOT_FOUND, false},
      {"in use twice, then free", {in_use, in_use, success}, 0, true},
      {"in use, then fails for good", {in_use, for_good}, ERROR_FILE_NOT_FOUND, true},
  };
  for (const retry_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::size_t calls = 0;
    ULONGLONG started = ::GetTickCount64();
    retry_result result = retry_transient([&] { return c.attempts.at(calls++); }, 5000);
    ULONGLONG elapsed = ::GetTickCount64() - started;
    EXPECT_EQ(calls, c.attempts.size());
    EXPECT_EQ(result.code, c.code);
    if (!c.waits) {
      EXPECT_EQ(result.waited_ms, 0u);
      EXPECT_LT(elapsed, 100u) << "no pause may follow a first attempt that settles the matter";
    } else {
      EXPECT_GT(result.waited_ms, 0u) << "a pause was taken, so the wait must be told";
      EXPECT_LT(elapsed, 2000u) << "the first pauses must be short";
    }
  }
}

// A failure that stays transient is given up after the bound, with the
// time waited; the pauses are short enough for several attempts in it.
TEST(Retry, GivesUpAfterTheBound) {
  std::size_t calls = 0;
  // The steady clock, as the retry's own: the tick count's 16 ms steps
  // could show less than the bound.
  auto started = std::chrono::steady_clock::now();
  retry_result result = retry_transient([&] {
    ++calls;
    return in_use;
  }, 600);
  auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
  EXPECT_EQ(result.code, static_cast<std::uint32_t>(ERROR_SHARING_VIOLATION));
  EXPECT_GE(result.waited_ms, 600u);
  EXPECT_LT(result.waited_ms, 1500u);
  EXPECT_GE(elapsed, 600);
  EXPECT_GE(calls, 5u) << "the pauses are too long to catch a holder that lets go soon";

  // With no time left for a pause, none is taken and none is told.
  calls = 0;
  result = retry_transient([&] {
    ++calls;
    return in_use;
  }, 0);
  EXPECT_EQ(calls, 1u);
  EXPECT_EQ(result.waited_ms, 0u);
}

// The report of a step that gave up says how long it waited: under a
// second in milliseconds, so that a short wait never reads as 0.0 s, then in
// tenths of a second rounded down; a step that paused for no retry says
// nothing of waiting.
TEST(Retry, ReportSaysHowLongItWaited) {
  struct report_case {
    std::uint32_t waited_ms;
    const wchar_t* tail;
  };
  for (const report_case c : {report_case{10000, L" (gave up after 10.0 s)"},
                              report_case{10093, L" (gave up after 10.0 s)"},
                              report_case{1550, L" (gave up after 1.5 s)"}, report_case{1000, L" (gave up after 1.0 s)"},
                              report_case{999, L" (gave up after 999 ms)"}, report_case{40, L" (gave up after 40 ms)"},
                              report_case{1, L" (gave up after 1 ms)"}}) {
    std::wstring line = describe_error(launch_error("move", L"C:\\a", L"C:\\b", ERROR_SHARING_VIOLATION, c.waited_ms));
    std::wstring tail = c.tail;
    ASSERT_GE(line.size(), tail.size());
    EXPECT_EQ(line.substr(line.size() - tail.size()), tail) << test_support::narrow(line);
  }
  std::wstring at_once = describe_error(launch_error("move", L"C:\\a", L"C:\\b", ERROR_SHARING_VIOLATION));
  EXPECT_EQ(at_once.find(L"gave up"), std::wstring::npos);
  EXPECT_EQ(at_once.rfind(L"launcher: move C:\\a -> C:\\b: (32)", 0), 0u);
}

}  // namespace
