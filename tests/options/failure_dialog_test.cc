// The launcher built with failure-dialog on, started as from the desktop
// (no standard handles): a failure shows one error box with the report or
// the application's last output, and the status stays what it was. With a
// usable handle for the text, or in the console variant, no box appears.
#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

#include "install_layout.h"
#include "launch/exit_status.h"
#include "test_support.h"

namespace {

using e2e::install_layout;

const wchar_t* const gui_launcher = L"launcher_all_options.exe";
const wchar_t* const console_launcher = L"launcher_all_options_console.exe";

std::wstring from_utf8(const std::string& text) {
  int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &wide[0], length);
  return wide;
}

// Whether this session can have windows that someone sees: its window
// station is the visible one (else the launcher rightly shows no box), and
// a window can be made (an X display under Wine).
bool windows_available() {
  USEROBJECTFLAGS flags{};
  DWORD needed = 0;
  if (!::GetUserObjectInformationW(::GetProcessWindowStation(), UOI_FLAGS, &flags, sizeof flags, &needed) ||
      !(flags.dwFlags & WSF_VISIBLE))
    return false;
  HWND probe = ::CreateWindowExW(0, L"STATIC", L"probe", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  if (probe == nullptr) return false;
  ::DestroyWindow(probe);
  return true;
}

// A runner without a desktop must not pass these tests by skipping them:
// the skip names the capability, which the Windows jobs do not allow.
#define SKIP_WITHOUT_WINDOWS()                                                                         \
  if (!windows_available()) {                                                                          \
    GTEST_SKIP() << test_support::platform_lacks(                                                      \
        "a desktop that shows windows",                                                                \
        "this process's window station is not the visible one, or CreateWindowExW gave no window, so " \
        "no box can appear (under Wine: no X display; run under xvfb-run, as scripts/test.sh does)");  \
  }

struct window_search {
  DWORD process_id;
  HWND found;
};

BOOL CALLBACK find_top_level(HWND window, LPARAM context) {
  auto* search = reinterpret_cast<window_search*>(context);
  DWORD owner = 0;
  ::GetWindowThreadProcessId(window, &owner);
  if (owner != search->process_id || !::IsWindowVisible(window)) return TRUE;
  search->found = window;
  return FALSE;
}

BOOL CALLBACK collect_text(HWND window, LPARAM context) {
  wchar_t text[4096];
  int length = ::GetWindowTextW(window, text, 4096);
  if (length > 0) reinterpret_cast<std::vector<std::wstring>*>(context)->emplace_back(text, length);
  return TRUE;
}

struct box_result {
  bool shown = false;
  std::wstring title;
  std::wstring text;  // every child window's text, one per line
  std::uint32_t status = 0xDEAD;
};

// Starts a launcher with no standard handles at all, waits (bounded) for a
// top-level window of its process, reads it, presses its OK button and
// returns the launcher's status. With no box, the launcher just ends.
box_result run_desktop_style(const install_layout& app) {
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;  // and all three NULL
  std::string line = "\"" + app.launcher + "\"";
  std::vector<char> buffer(line.begin(), line.end());
  buffer.push_back('\0');
  PROCESS_INFORMATION child{};
  box_result result;
  if (!::CreateProcessA(nullptr, buffer.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child)) {
    ADD_FAILURE() << "cannot start the launcher, error " << ::GetLastError();
    return result;
  }
  ::CloseHandle(child.hThread);

  window_search search{child.dwProcessId, nullptr};
  for (int waited = 0; waited < 60000; waited += 50) {
    ::EnumWindows(find_top_level, reinterpret_cast<LPARAM>(&search));
    if (search.found != nullptr || ::WaitForSingleObject(child.hProcess, 50) == WAIT_OBJECT_0) break;
  }
  if (search.found != nullptr) {
    result.shown = true;
    wchar_t title[512];
    int length = ::GetWindowTextW(search.found, title, 512);
    result.title.assign(title, length > 0 ? length : 0);
    std::vector<std::wstring> texts;
    ::EnumChildWindows(search.found, collect_text, reinterpret_cast<LPARAM>(&texts));
    for (const std::wstring& text : texts) result.text += text + L"\n";
    ::PostMessageW(search.found, WM_COMMAND, IDOK, 0);
  }
  if (::WaitForSingleObject(child.hProcess, 60000) != WAIT_OBJECT_0) {
    ::TerminateProcess(child.hProcess, 0xDEAD);
    ADD_FAILURE() << "the launcher did not end";
  }
  DWORD status = 0xDEAD;
  ::GetExitCodeProcess(child.hProcess, &status);
  ::CloseHandle(child.hProcess);
  result.status = status;
  return result;
}

// A window station of its own with one desktop, as a scheduled task that
// runs whether the user is logged on or not, or a service, gets: nobody
// sees it. Closed when the object goes.
struct hidden_window_station {
  std::wstring desktop_path;  // "station\\desktop", for STARTUPINFO's lpDesktop
  HWINSTA station = nullptr;
  HDESK desktop = nullptr;
  bool visible = true;  // what the station's UOI_FLAGS say

  hidden_window_station() {
    std::wstring name = L"launcher-test-" + std::to_wstring(::GetCurrentProcessId());
    station = ::CreateWindowStationW(name.c_str(), 0, WINSTA_ALL_ACCESS, nullptr);
    if (station == nullptr) {
      ADD_FAILURE() << "CreateWindowStationW error " << ::GetLastError();
      return;
    }
    // A desktop is made on the caller's window station.
    HWINSTA own = ::GetProcessWindowStation();
    if (!::SetProcessWindowStation(station)) {
      ADD_FAILURE() << "SetProcessWindowStation error " << ::GetLastError();
      return;
    }
    desktop = ::CreateDesktopW(L"Default", nullptr, nullptr, 0, GENERIC_ALL, nullptr);
    DWORD desktop_error = ::GetLastError();
    ::SetProcessWindowStation(own);
    if (desktop == nullptr) {
      ADD_FAILURE() << "CreateDesktopW error " << desktop_error;
      return;
    }
    USEROBJECTFLAGS flags{};
    DWORD needed = 0;
    if (::GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, &needed))
      visible = (flags.dwFlags & WSF_VISIBLE) != 0;
    desktop_path = name + L"\\Default";
  }
  ~hidden_window_station() {
    if (desktop != nullptr) ::CloseDesktop(desktop);
    if (station != nullptr) ::CloseWindowStation(station);
  }
};

// Starts a launcher with no standard handles on another desktop and waits
// at most `timeout_ms` for it to end by itself; returns its status, or
// 0xDEAD when it had to be ended.
std::uint32_t run_on_desktop(const install_layout& app, const std::wstring& desktop, DWORD timeout_ms) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;  // and all three NULL
  std::wstring desktop_name = desktop;
  startup.lpDesktop = &desktop_name[0];
  std::wstring line = L"\"" + (app / L"launcher.exe") + L"\"";
  PROCESS_INFORMATION child{};
  if (!::CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child)) {
    ADD_FAILURE() << "cannot start the launcher, error " << ::GetLastError();
    return 0xDEAD;
  }
  ::CloseHandle(child.hThread);
  DWORD status = 0xDEAD;
  if (::WaitForSingleObject(child.hProcess, timeout_ms) != WAIT_OBJECT_0) {
    ::TerminateProcess(child.hProcess, 0xDEAD);
    ADD_FAILURE() << "the launcher did not end within " << timeout_ms << " ms: a box nobody can see waits";
  } else {
    ::GetExitCodeProcess(child.hProcess, &status);
  }
  ::CloseHandle(child.hProcess);
  return status;
}

bool contains(const std::wstring& text, const std::wstring& part) { return text.find(part) != std::wstring::npos; }

// The runtime is missing: the box names the product and carries the start
// report; the status is still 1.
TEST(FailureDialog, LauncherFailureShowsTheReport) {
  SKIP_WITHOUT_WINDOWS();
  install_layout app(true, L"App", gui_launcher);
  ASSERT_TRUE(::DeleteFileW((app / L"runtime\\bin\\java.exe").c_str()));

  box_result box = run_desktop_style(app);

  ASSERT_TRUE(box.shown) << "no box appeared";
  EXPECT_EQ(box.title, from_utf8(PRODUCT_NAME));
  EXPECT_TRUE(contains(box.text, from_utf8(PRODUCT_NAME) + L" could not start.")) << test_support::narrow(box.text);
  EXPECT_TRUE(contains(box.text, L"launcher: start")) << test_support::narrow(box.text);
  EXPECT_TRUE(contains(box.text, L"java.exe")) << test_support::narrow(box.text);
  EXPECT_EQ(box.status, 1u);
}

// An unrecoverable error (a staged file where the installation holds a
// directory) shows its report; the status stays 0xE0000001.
TEST(FailureDialog, UnrecoverableErrorShowsTheReport) {
  SKIP_WITHOUT_WINDOWS();
  install_layout app(true, L"App", gui_launcher);
  test_support::make_directories(app / L"blocked");
  app.script(1, "stage blocked file\nexit 69\n");

  box_result box = run_desktop_style(app);

  ASSERT_TRUE(box.shown) << "no box appeared";
  EXPECT_TRUE(contains(box.text, L"could not start.")) << test_support::narrow(box.text);
  EXPECT_TRUE(contains(box.text, L"blocked")) << test_support::narrow(box.text);
  EXPECT_EQ(box.status, unrecoverable_error_status);
}

// The application fails: the box shows its last lines, whole, up to about
// 2 KiB of them; the status is the application's. Status 1, as the runtime
// gives for a bad option, is the application's failure when the runtime
// did start.
TEST(FailureDialog, ApplicationFailureShowsItsLastLines) {
  SKIP_WITHOUT_WINDOWS();
  install_layout app(true, L"App", gui_launcher);
  std::string script;
  for (int i = 0; i < 400; ++i) script += "out line " + std::to_string(i) + "\\n\n";
  script += "err Error: Invalid maximum heap size: -Xmx1z\\n\nexit 1\n";
  app.script(script);

  box_result box = run_desktop_style(app);

  ASSERT_TRUE(box.shown) << "no box appeared";
  EXPECT_TRUE(contains(box.text, L"ended unexpectedly (exit status 1)")) << test_support::narrow(box.text);
  EXPECT_TRUE(contains(box.text, L"line 399\nError: Invalid maximum heap size: -Xmx1z")) << test_support::narrow(box.text);
  EXPECT_FALSE(contains(box.text, L"line 1\n")) << "older output is dropped";
  EXPECT_LT(box.text.size(), 2300u);
  EXPECT_EQ(box.status, 1u);
}

// Success, and the update request with nothing staged, show nothing.
TEST(FailureDialog, SuccessShowsNoBox) {
  SKIP_WITHOUT_WINDOWS();
  for (const char* script : {"out fine\\n\nexit 0\n", "exit 69\n"}) {
    install_layout app(true, L"App", gui_launcher);
    app.script(script);
    box_result box = run_desktop_style(app);
    EXPECT_FALSE(box.shown) << script;
    EXPECT_EQ(box.status, 0u) << script;
  }
}

// On a window station that nobody sees, neither failure shows a box that
// nobody could answer: the launcher ends by itself, with the status it has
// without the option (its report goes to the debugger output, as it would
// to standard error).
TEST(FailureDialog, InvisibleWindowStationShowsNoBox) {
  hidden_window_station hidden;
  ASSERT_FALSE(hidden.desktop_path.empty());
  if (hidden.visible)
    GTEST_SKIP() << test_support::platform_lacks(
        "window stations nobody sees",
        "a new window station reports WSF_VISIBLE here (Wine 8 shows every window station on its one display)");
  struct failure_case {
    const char* name;
    bool runtime_missing;
    std::uint32_t status;
  };
  for (const failure_case& c : {failure_case{"launcher failure", true, 1u}, failure_case{"application failure", false, 3u}}) {
    install_layout app(true, L"App", gui_launcher);
    app.script("out last words\\n\nexit 3\n");
    if (c.runtime_missing) {
      ASSERT_TRUE(::DeleteFileW((app / L"runtime\\bin\\java.exe").c_str()));
    }
    EXPECT_EQ(run_on_desktop(app, hidden.desktop_path, 20000), c.status) << c.name;
  }
}

// With the text's own handle usable (a file or a pipe), the launcher reports
// there and ends at once; the console variant never shows a box.
TEST(FailureDialog, UsableHandleOrConsoleVariantShowsNoBox) {
  SKIP_WITHOUT_WINDOWS();
  test_support::scratch_directory files;
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  auto open = [&](const wchar_t* name) {
    return ::CreateFileW((files / name).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  };

  {
    // Runtime missing, standard error a file: the report lands there.
    install_layout app(true, L"App", gui_launcher);
    ASSERT_TRUE(::DeleteFileW((app / L"runtime\\bin\\java.exe").c_str()));
    HANDLE error = open(L"error.txt");
    std::uint32_t status = e2e::run_with_handles("", "\"" + app.launcher + "\"", nullptr, nullptr, error, 0, 20000);
    ::CloseHandle(error);
    EXPECT_EQ(status, 1u);
    EXPECT_NE(test_support::read_file(files / L"error.txt").find("launcher: start"), std::string::npos);
  }
  {
    // The application fails, standard output a pipe: its output goes there.
    install_layout app(true, L"App", gui_launcher);
    app.script("out last words\\n\nexit 3\n");
    HANDLE read_end = nullptr, write_end = nullptr;
    ASSERT_TRUE(::CreatePipe(&read_end, &write_end, &inherit, 1 << 16));
    std::uint32_t status =
        e2e::run_with_handles("", "\"" + app.launcher + "\"", nullptr, write_end, nullptr, 0, 20000);
    ::CloseHandle(write_end);
    char bytes[256];
    DWORD got = 0;
    std::string output;
    while (::ReadFile(read_end, bytes, sizeof bytes, &got, nullptr) && got > 0) output.append(bytes, got);
    ::CloseHandle(read_end);
    EXPECT_EQ(status, 3u);
    EXPECT_EQ(output, "last words\r\n");
  }
  for (bool runtime_missing : {false, true}) {
    // The console variant with no handles at all: neither failure shows a box.
    install_layout app(true, L"App", console_launcher);
    app.script("exit 3\n");
    if (runtime_missing) {
      ASSERT_TRUE(::DeleteFileW((app / L"runtime\\bin\\java.exe").c_str()));
    }
    std::uint32_t status = e2e::run_with_handles("", "\"" + app.launcher + "\"", nullptr, nullptr, nullptr,
                                                 CREATE_NO_WINDOW, 20000);
    EXPECT_EQ(status, runtime_missing ? 1u : 3u);
  }
}

}  // namespace
