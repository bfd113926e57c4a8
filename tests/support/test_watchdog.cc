// The last bound on every test of a test program: one that is still running
// test_bound_ms after it started is named, with its bound, and the program
// ends with status 3. Each wait of the tests has a bound of its own with a
// message naming what it waited for; this catches a call that blocks where
// no bound reaches (a window call under a hung desktop, a wait a test
// forgot), before CTest's TIMEOUT (600 s) ends the program without a word.
// Linked into every test program by launcher_add_gtest; it registers
// itself when the program starts.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// Longer than any bound a test sets for itself (the longest, a gibibyte
// relayed, waits 540 s), shorter than CTest's TIMEOUT.
constexpr DWORD test_bound_ms = 580000;

struct watched_test {
  HANDLE ended = nullptr;  // set when the test ends
  std::string name;
};

DWORD WINAPI watch(void* context) {
  auto* test = static_cast<watched_test*>(context);
  if (::WaitForSingleObject(test->ended, test_bound_ms) != WAIT_TIMEOUT) return 0;
  std::fflush(stdout);
  std::fprintf(stderr,
               "\ntest watchdog: %s did not end within %lu s; a call it made never returned (its last output "
               "above shows the step); ending the test program\n",
               test->name.c_str(), static_cast<unsigned long>(test_bound_ms / 1000));
  std::fflush(stderr);
  // Not ExitProcess: the blocked thread may hold a lock that the exit's
  // clean-up would wait for.
  ::TerminateProcess(::GetCurrentProcess(), 3);
  return 0;
}

// Starts a watching thread for each test and stops it when the test ends.
class watchdog : public testing::EmptyTestEventListener {
 public:
  void OnTestStart(const testing::TestInfo& info) override {
    test_.name = std::string(info.test_suite_name()) + "." + info.name();
    test_.ended = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    thread_ = test_.ended != nullptr ? ::CreateThread(nullptr, 0, watch, &test_, 0, nullptr) : nullptr;
    if (thread_ == nullptr) {
      DWORD code = ::GetLastError();
      std::fprintf(stderr, "test watchdog: cannot watch %s, error %lu\n", test_.name.c_str(),
                   static_cast<unsigned long>(code));
    }
  }
  void OnTestEnd(const testing::TestInfo&) override {
    if (thread_ != nullptr) {
      ::SetEvent(test_.ended);
      // The watcher ends at once once the event is set.
      ::WaitForSingleObject(thread_, 10000);
      ::CloseHandle(thread_);
      thread_ = nullptr;
    }
    if (test_.ended != nullptr) ::CloseHandle(test_.ended);
    test_.ended = nullptr;
  }

 private:
  watched_test test_;
  HANDLE thread_ = nullptr;
};

// Registered before main: gtest_main's RUN_ALL_TESTS keeps listeners that
// were appended before it.
const bool registered = [] {
  testing::UnitTest::GetInstance()->listeners().Append(new watchdog);
  return true;
}();

}  // namespace
