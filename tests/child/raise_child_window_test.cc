#include <windows.h>

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "child/raise_child_window.h"
#include "test_support.h"

namespace {

// Every WM_WINDOWPOSCHANGING the test's windows receive, by window.
std::map<HWND, std::vector<WINDOWPOS>> position_changes;

LRESULT CALLBACK record_position_changes(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_WINDOWPOSCHANGING) position_changes[window].push_back(*reinterpret_cast<WINDOWPOS*>(lparam));
  return ::DefWindowProcW(window, message, wparam, lparam);
}

// Two hidden top-level windows of this process, destroyed at the end.
struct RaiseChildWindow : testing::Test {
  HWND windows[2] = {};

  void SetUp() override {
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = record_position_changes;
    window_class.hInstance = ::GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"raise_child_window_test";
    ::RegisterClassW(&window_class);
    for (HWND& window : windows) {
      window = ::CreateWindowExW(0, window_class.lpszClassName, L"", WS_OVERLAPPEDWINDOW, 10, 10, 100, 100, nullptr,
                                 nullptr, window_class.hInstance, nullptr);
      if (window == nullptr)
        GTEST_SKIP() << test_support::platform_lacks(
            "a desktop that shows windows",
            "CreateWindowExW gives no window here (under Wine: no X display; run under xvfb-run, as "
            "scripts/test.sh does)");
    }
    position_changes.clear();
  }
  void TearDown() override {
    for (HWND window : windows)
      if (window != nullptr) ::DestroyWindow(window);
    position_changes.clear();
  }
};

// The first window of a process in EnumWindows order.
HWND first_window_of(DWORD process_id) {
  struct search {
    DWORD process_id;
    HWND found;
  } wanted{process_id, nullptr};
  ::EnumWindows(
      [](HWND window, LPARAM parameter) -> BOOL {
        auto* wanted = reinterpret_cast<search*>(parameter);
        DWORD owner = 0;
        ::GetWindowThreadProcessId(window, &owner);
        if (owner != wanted->process_id) return TRUE;
        wanted->found = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&wanted));
  return wanted.found;
}

// Only the first window of the process that the walk meets is raised, to
// the top with its position and size kept and its visibility unchanged; the
// process's other window gets no position change at all.
TEST_F(RaiseChildWindow, RaisesOnlyTheFirstWindowOfTheProcess) {
  HWND first = first_window_of(::GetCurrentProcessId());
  if (first != windows[0] && first != windows[1])
    GTEST_SKIP() << "a window this test did not create comes first in the walk";
  HWND other = first == windows[0] ? windows[1] : windows[0];

  raise_child_window(::GetCurrentProcessId());

  ASSERT_EQ(position_changes[first].size(), 1u);
  const WINDOWPOS& change = position_changes[first][0];
  EXPECT_EQ(change.hwndInsertAfter, HWND_TOP);
  EXPECT_EQ(change.flags & (SWP_NOMOVE | SWP_NOSIZE), static_cast<UINT>(SWP_NOMOVE | SWP_NOSIZE));
  EXPECT_EQ(change.flags & (SWP_SHOWWINDOW | SWP_HIDEWINDOW), 0u);
  EXPECT_FALSE(::IsWindowVisible(first));
  EXPECT_TRUE(position_changes[other].empty());
}

// A walk for another process id leaves this process's windows alone.
TEST_F(RaiseChildWindow, LeavesWindowsOfOtherProcessesAlone) {
  // Process ids are multiples of four: this one belongs to no process.
  raise_child_window(::GetCurrentProcessId() + 1);
  EXPECT_TRUE(position_changes[windows[0]].empty());
  EXPECT_TRUE(position_changes[windows[1]].empty());
}

}  // namespace
